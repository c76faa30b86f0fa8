// Why a run failed, as the step that found it says so with its error notice: the failure page and
// the advice under the box speak from this value, never from the notice's words. Every layer that
// shows an error notice can name its cause, so the value sits below them all.
#pragma once

#include <cstdint>

namespace mira {

enum class FailureCause : uint8_t {
    None,                   // no error notice in this run
    Unknown,                // a notice with no plain cause: the advice quotes its text
    AdapterGone,            // START found no adapter any more
    NoUpdateMode,           // the adapter did not switch into its loader
    LoaderSilent,           // the loader stopped answering a packet
    WriteFailed,            // a packet could not be written to the loader
    PacketDamaged,          // the loader echoed a packet with another sum
    DownloadSumMismatch,    // the downloaded image does not add up to the catalogue's sum
    DownloadDamaged,        // the downloaded text is damaged as Intel HEX
    NoChecksum,             // the catalogue named no sum to check the image against
    ImageUnfit,             // the image is too short or too long for the loader
    FinalSumMismatch,       // the loader's sum of what it wrote differs
    LoaderLeft,             // the loader was gone before the transfer began
    NoReturn,               // the adapter did not come back from the loader
    UnexpectedStatus,       // the adapter's status was not the one waited for
    FirmwareFileUnusable,   // the --firmware file was refused
    FirmwareMissing,        // no firmware text to read (the catalogue's reach says why)
    NoIndex,                // the server has no firmware list (the catalogue's own box)
    ServerUnreachable,      // the firmware server could not be reached (the catalogue's own box)
    NoAdapter,              // neither the adapter nor its loader was on the bus
    NoAccess,               // the adapter is there, but this user may not open it
    OlderRefused,           // an older catalogue version than the last written was not written
    SettingsUnreadable,     // a settings file cannot be read: which keys to trust is unknown
    Stopped,                // a stop request stopped the write between two packets
    SettingsServerRefused,  // a settings line names the server in a form the updater refuses
};

// The cause's name for a reader that is a program (JSON): "final_sum_mismatch". Stable: a line's
// software matches on it.
constexpr const char* FailureCauseName(FailureCause cause) {
    switch (cause) {
        case FailureCause::None:
            return "none";
        case FailureCause::Unknown:
            return "unknown";
        case FailureCause::AdapterGone:
            return "adapter_gone";
        case FailureCause::NoUpdateMode:
            return "no_update_mode";
        case FailureCause::LoaderSilent:
            return "loader_silent";
        case FailureCause::WriteFailed:
            return "write_failed";
        case FailureCause::PacketDamaged:
            return "packet_damaged";
        case FailureCause::DownloadSumMismatch:
            return "download_sum_mismatch";
        case FailureCause::DownloadDamaged:
            return "download_damaged";
        case FailureCause::NoChecksum:
            return "no_checksum";
        case FailureCause::ImageUnfit:
            return "image_unfit";
        case FailureCause::FinalSumMismatch:
            return "final_sum_mismatch";
        case FailureCause::LoaderLeft:
            return "loader_left";
        case FailureCause::NoReturn:
            return "no_return";
        case FailureCause::UnexpectedStatus:
            return "unexpected_status";
        case FailureCause::FirmwareFileUnusable:
            return "firmware_file_unusable";
        case FailureCause::FirmwareMissing:
            return "firmware_missing";
        case FailureCause::NoIndex:
            return "no_index";
        case FailureCause::ServerUnreachable:
            return "server_unreachable";
        case FailureCause::NoAdapter:
            return "no_adapter";
        case FailureCause::NoAccess:
            return "no_access";
        case FailureCause::OlderRefused:
            return "older_refused";
        case FailureCause::SettingsUnreadable:
            return "settings_unreadable";
        case FailureCause::Stopped:
            return "stopped";
        case FailureCause::SettingsServerRefused:
            return "settings_server_refused";
    }
    return "unknown";
}

}  // namespace mira
