#include "updater/failure_advice.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/file_open.h"
#include "base/notice.h"
#include "firmware/catalogue.h"
#include "updater/wizard.h"

namespace mira {
namespace {

constexpr const char* kReplugHolding =
    "Unplug the adapter, plug it in again while holding its button, then press BACK and START.";
constexpr const char* kRestartWithServer =
    "Check the network and the firmware server, then start the updater again.";

constexpr const char* kDownloadAgain =
    "Press BACK, then START to download it again. Nothing was written to the adapter.";

struct Words {
    FailureCause cause;
    const char* text;
    const char* nextStep;
    bool leftInLoader = true;
};

constexpr Words kWords[] = {
    {FailureCause::AdapterGone, "The adapter was not there any more when START was pressed.",
     kReplugHolding},
    {FailureCause::NoUpdateMode, "The adapter did not switch into its update mode.",
     "Unplug the adapter and plug it in again while holding its button, then press BACK and "
     "START.",
     false},
    {FailureCause::LoaderSilent, "The adapter stopped answering while the firmware was written.",
     kReplugHolding},
    {FailureCause::WriteFailed, "The adapter could not be written to: it may have been unplugged.",
     kReplugHolding},
    {FailureCause::PacketDamaged, "A piece of the firmware reached the adapter damaged.",
     kReplugHolding},
    {FailureCause::DownloadSumMismatch, "The downloaded firmware does not match its checksum.",
     kDownloadAgain},
    {FailureCause::DownloadDamaged, "The downloaded firmware is damaged.", kDownloadAgain},
    {FailureCause::NoChecksum,
     "The firmware server gave no checksum, so the firmware could not be checked.", kDownloadAgain},
    {FailureCause::ImageUnfit, "The firmware file is not one this adapter can take.",
     "Use the firmware of the server, or another firmware file (--firmware FILE)."},
    {FailureCause::FinalSumMismatch, "The adapter's check of the written firmware does not match.",
     kReplugHolding},
    {FailureCause::LoaderLeft, "The adapter left its update mode before the firmware was written.",
     kReplugHolding},
    {FailureCause::NoReturn,
     "The firmware was written, but the adapter did not come back after its restart.",
     "Unplug the adapter and plug it in again without holding its button. If it does not work, "
     "hold its button while plugging it in, then press BACK and START.",
     false},
    {FailureCause::UnexpectedStatus, "The adapter did not answer as expected.", kReplugHolding},
    {FailureCause::FirmwareFileUnusable, "The firmware file cannot be used.",
     "Start the updater with another --firmware FILE."},
    {FailureCause::NoIndex, "The firmware server has no firmware list for this updater.",
     kRestartWithServer},
    {FailureCause::ServerUnreachable, "No firmware server could be reached.", kRestartWithServer},
    {FailureCause::NoAdapter, "No adapter was found.",
     "Plug the adapter in while holding its button, then press BACK and START.", false},
    {FailureCause::NoAccess, "The adapter is plugged in, but this user may not open it.",
     "Allow this user to open the adapter (the welcome page says how), then press BACK and START.",
     false},
    {FailureCause::OlderRefused,
     "The firmware offered is older than the one written last, so it was not written.",
     "Press BACK to return to the start.", false},
    {FailureCause::SettingsUnreadable,
     "A settings file cannot be read, so which firmware to trust is unknown.",
     "Fix or remove the settings file the notice names, then start the updater again.", false},
};

// The firmware file is missing: the catalogue's reach says why there is none.
FailureAdvice NoFirmwareAdvice(CatalogueReach reach) {
    if (reach == CatalogueReach::NoServer)
        return {"No firmware server is set, so there is no firmware to write.",
                "Start the updater with --server ADDRESS or --firmware FILE."};
    if (reach == CatalogueReach::Unreachable)
        return {"No firmware server could be reached.", kRestartWithServer};
    if (reach == CatalogueReach::Refused)
        return {"A settings file cannot be read, so which firmware to trust is unknown.",
                "Fix or remove the settings file the notice names, then start the updater again.",
                false};
    return {"The firmware could not be downloaded.", kRestartWithServer};
}

// The catalogue's own boxes, and the settings' refusal that says its own next step: the welcome
// page says what they mean.
bool CataloguesOwnBox(FailureCause cause) {
    return cause == FailureCause::NoIndex || cause == FailureCause::ServerUnreachable ||
           cause == FailureCause::SettingsUnreadable;
}

}  // namespace

FailureAdvice AdviseOnFailure(FailureCause cause, const std::string& noticeText,
                              CatalogueReach reach) {
    if (cause == FailureCause::None) return {"The update did not finish.", kReplugHolding};
    if (cause == FailureCause::FirmwareMissing) return NoFirmwareAdvice(reach);
    for (const Words& w : kWords)
        if (w.cause == cause) return {w.text, w.nextStep, w.leftInLoader};
    return {"The update stopped: " + noticeText, kReplugHolding};
}

std::string AdviceUnderNotice(FailureCause cause, bool forTerminal, CatalogueReach reach) {
    if (cause == FailureCause::None || cause == FailureCause::Unknown || CataloguesOwnBox(cause))
        return {};
    const FailureAdvice a = AdviseOnFailure(cause, {}, reach);
    std::string next = a.nextStep;
    if (forTerminal) {
        // A terminal has no buttons: the command is run again instead.
        const std::pair<const char*, const char*> words[] = {
            {"then press BACK and START", "then run the command again"},
            {"Press BACK and START", "Run the command again"},
            {"Press BACK, then START", "Run the command again"},
        };
        for (const auto& [from, to] : words)
            if (const size_t at = next.find(from); at != std::string::npos)
                next.replace(at, std::strlen(from), to);
    }
    return a.cause + " " + next;
}

FailureCause Wizard::FailureCauseOfRun() const {
    return result_.cause;
}

FailureAdvice Wizard::AdviseOnLastFailure() const {
    return AdviseOnFailure(result_.cause, result_.causeText, catalogue.Found().reach);
}

std::string Wizard::AdviceUnderNotice(bool forTerminal) const {
    // The box shown now is the error its step just found: its cause is the one recorded with it.
    return mira::AdviceUnderNotice(ctx_.notices.LastError().cause, forTerminal,
                                   catalogue.Found().reach);
}

std::string LogLocationText() {
    std::error_code ec;
    std::string path = Utf8FromPath(std::filesystem::absolute("log.htm", ec));
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string h = std::string(home) + "/";
        if (path.rfind(h, 0) == 0) path = "~/" + path.substr(h.size());
    }
    return "Log: " + path;
}

std::string WrapText(const std::string& text, size_t width) {
    std::string out, line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out + line;
}

}  // namespace mira
