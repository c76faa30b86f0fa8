#include "updater/welcome_source.h"

#include <cstdio>
#include <filesystem>

#include "base/notice.h"
#include "base/trace_log.h"
#include "firmware/local_firmware.h"
#include "firmware/local_ftp.h"
#include "updater/operation_guard.h"
#include "updater/page_renderer.h"
#include "updater/process_seams.h"
#include "updater/settings_file.h"
#include "updater/updater.h"

namespace mira {
namespace {

constexpr char kNothingWritten[] = " Nothing was written to the adapter.";

// A library's or a reader's words, short enough for the page's narrow column.
std::string Short(const std::string& text) {
    std::string t = text;
    for (char& c : t)
        if (c == '\n' || c == '\r') c = ' ';
    if (t.size() > 120) t = t.substr(0, 117) + "...";
    while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();  // ours follows
    return t;
}

std::string FileName(const std::string& path) {
    const std::u8string name =
        std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
    return std::string(name.begin(), name.end());
}

// Fetches again (the page says so meanwhile), then checks what the fetch made ready.
void FetchAndCheck() {
    Updater& u = updater();
    u.firmwareInHand = FirmwareInHand{};
    if (platform().window) {
        if (u.page == Page::Welcome()) OnPaint();  // "Contacting the firmware server ..."
        PumpMessages();
    }
    u.catalogue.Fetch(CatalogueUse::WelcomePage, u.editions);
    u.firmwareInHand = CheckFirmwareInHand(u.catalogue);
    const std::string note = FirmwareNote(false);
    // The note quotes the server's and the readers' words: escaped in the log.
    if (!note.empty()) TraceOutside(" firmware not ready: " + note + "\n");
    if (platform().window && u.page == Page::Welcome()) OnPaint();
}

// Asks for a server address until one of the right form comes, or the user cancels.
bool AskServer(WindowPlatform& w, std::string& address) {
    std::string current = updater().catalogue.Server();
    std::string problem;
    for (;;) {
        std::string answer;
        if (!w.AskServerAddress(current, problem, answer)) return false;
        const size_t first = answer.find_first_not_of(" \t");
        answer = first == std::string::npos
                     ? std::string()
                     : answer.substr(first, answer.find_last_not_of(" \t") - first + 1);
        if (ServerAddressUsable(answer)) {
            address = answer;
            return true;
        }
        problem = "\"" + answer +
                  "\" is not a server address: give host, host:port (a port 1 to 65535) or "
                  "file:///folder.";
        current = answer;
    }
}

// Saves the server in the user's settings file; the run uses it even when it cannot be saved.
void SaveServer(const std::string& address) {
    SourceSettings& settings = updater().sourceSettings;
    std::string why;
    const std::string& file = settings.userSettingsPath;
    if (!file.empty() && SaveSetting(file, "server", address, why)) {
        settings.origin = "settings " + file;
        return;
    }
    settings.origin = "the window";
    if (file.empty()) why = "no settings folder is known for this user";
    const std::string text = "The firmware server " + address + " could not be saved (" + why +
                             "): it is used until the updater is closed.";
    ShowWaitNotice("NOTICE (settings)", text.c_str());
}

}  // namespace

void FetchForWelcome() {
    Updater& u = updater();
    u.view.catalogueStarted = 1;
    // Said once, after the log has opened, then forgotten.
    for (const std::string& problem : u.sourceSettings.problems) {
        const std::string text = problem + ". The line is ignored: correct or remove it.";
        ShowWaitNotice(kSettingsNoticeTitle, text.c_str());
    }
    u.sourceSettings.problems.clear();
    // A key named but unusable still counts: nothing unchecked is written meanwhile.
    for (const std::string& problem : u.sourceSettings.keyProblems) {
        const std::string text = problem +
                                 ". Correct the line or the key file: meanwhile a catalogue no "
                                 "other trusted key signed is refused.";
        ShowWaitNotice(kSettingsNoticeTitle, text.c_str());
    }
    u.sourceSettings.keyProblems.clear();
    FetchAndCheck();
}

void OnPageAction(PageAction action) {
    Updater& u = updater();
    WindowPlatform* w = platform().window;
    if (!w || OperationRunning() || u.catalogue.Fetching() || u.page != Page::Welcome()) {
        TraceFormat(" %s refused: the updater is busy\n", PageActionCaption(action));
        return;
    }
    std::string chosen;
    switch (action) {
        case PageAction::ChooseFirmware:
            chosen = w->ChooseFirmwareFile();
            if (chosen.empty()) return;
            TraceFormat(" firmware file chosen in the window: %s\n", chosen.c_str());
            u.catalogue.Forget(u.editions);
            u.catalogue.SetLocalFirmware(chosen);
            u.sourceSettings.origin = "the window";
            break;
        case PageAction::FirmwareServer:
            if (!AskServer(*w, chosen)) return;
            SaveServer(chosen);
            TraceFormat(" firmware server set in the window: %s (from %s)\n", chosen.c_str(),
                        u.sourceSettings.origin.c_str());
            u.catalogue.Forget(u.editions);
            u.catalogue.SetLocalFirmware("");
            u.catalogue.SetServer(chosen);
            break;
        case PageAction::TryAgain:
            TraceLog(" Try again: the firmware catalogue is fetched again\n");
            u.catalogue.Forget(u.editions);
            break;
    }
    // START waits for the new firmware; the polling offers it again once it is in hand.
    w->ShowMainButton(false);
    if (!w->TimerRunning()) w->StartTimer(300);
    FetchAndCheck();
}

PageActions WelcomeActions() {
    const Updater& u = updater();
    PageActions a;
    if (u.page != Page::Welcome() || OperationRunning() || u.catalogue.Fetching() ||
        u.firmwareInHand.verdict == FirmwareVerdict::NotFetched)
        return a;
    a.chooseFirmware = true;
    a.firmwareServer = true;
    a.tryAgain = u.firmwareInHand.verdict != FirmwareVerdict::Ready &&
                 u.firmwareInHand.verdict != FirmwareVerdict::NoServer;
    return a;
}

std::string UnsignedCatalogueLine() {
    const Catalogue& c = updater().catalogue;
    if (!c.TrustedKeys().empty() || !c.LocalFirmware().empty() ||
        c.Found().reach != CatalogueReach::Reached)
        return {};
    return "The catalogue is unsigned.";
}

std::string FirmwareNote(bool forTerminal, bool* warning) {
    const Updater& u = updater();
    const FirmwareInHand& f = u.firmwareInHand;
    const std::string& server = u.catalogue.Server();
    const std::string& local = u.catalogue.LocalFirmware();
    const std::string detail = Short(f.detail);
    if (warning) *warning = true;
    switch (f.verdict) {
        case FirmwareVerdict::Ready:
            if (warning) *warning = false;
            return {};
        case FirmwareVerdict::NotFetched:
            if (warning) *warning = false;
            if (!local.empty()) return "Reading the firmware file " + FileName(local) + "\u2026";
            if (server.empty()) return {};
            return "Contacting the firmware server " + server + "\u2026";
        case FirmwareVerdict::NoServer:
            if (forTerminal)
                return "No firmware server is set: start with --server ADDRESS or --firmware FILE";
            return "No firmware server is set: choose one with \"Firmware server\u2026\", or a "
                   "firmware file with \"Choose firmware\u2026\".";
        case FirmwareVerdict::Unreachable:
            return "The firmware server " + server + " could not be reached: " + detail + "." +
                   kNothingWritten;
        case FirmwareVerdict::NotDownloaded:
            return "The firmware could not be downloaded from " + server +
                   (detail.empty() ? "." : ": " + detail + ".") + kNothingWritten;
        case FirmwareVerdict::Damaged:
            return "The firmware on the server " + server + " is damaged (" + detail + ")." +
                   kNothingWritten;
        case FirmwareVerdict::NotLoadable:
            return "The firmware on the server " + server +
                   " holds no image the adapter's loader can take" +
                   (detail.empty() ? "." : " (" + detail + ").") + kNothingWritten;
        case FirmwareVerdict::NoChecksum:
            return "The server's index gives no checksum for its firmware, so the firmware "
                   "cannot be checked." +
                   std::string(kNothingWritten);
        case FirmwareVerdict::SumDisagrees: {
            char sums[120];
            std::snprintf(sums, sizeof sums, " (its checksum 0x%04x, the firmware sums to 0x%04x)",
                          f.expectedSum, f.imageSum);
            return "The server's index and its firmware disagree" + std::string(sums) +
                   ": downloading again will not help, the maker must fix the server." +
                   kNothingWritten;
        }
        case FirmwareVerdict::NotSigned:
            if (!local.empty())
                return "The firmware file " + FileName(local) + " is not signed by the maker (" +
                       detail + "). " +
                       (forTerminal ? "Give another --firmware FILE." : "Choose another file.") +
                       kNothingWritten;
            return "The files on the server " + server + " are not signed by the maker (" + detail +
                   "): they may have been replaced on the way." + kNothingWritten;
        case FirmwareVerdict::LocalRefused:
            return "The firmware file " + FileName(local) + " cannot be used" +
                   (detail.empty() ? "" : ": " + detail) + ". " +
                   (forTerminal ? "Give another --firmware FILE." : "Choose another file.") +
                   kNothingWritten;
    }
    return {};
}

}  // namespace mira
