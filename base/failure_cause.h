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
    SettingsServerRefused,  // a settings line names the server in a form the updater refuses
};

}  // namespace mira
