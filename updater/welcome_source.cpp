/*
 * Chooses where the firmware comes from, fetches and checks it, and turns the outcome into words.
 * FetchForWelcome reports the settings problems once and then hands over to FetchAndCheck;
 * OnPageAction switches the source on the user's request and ends in the same FetchAndCheck. The
 * outcome is kept in firmwareInHand, from which WelcomeActions decides what the page offers and
 * FirmwareNote composes its sentence. A change of source has to come before FetchAndCheck, since
 * the check judges whatever the catalogue holds at that moment.
 */
#include "updater/welcome_source.h"

#include <cstdio>
#include <filesystem>

#include "base/file_open.h"
#include "firmware/local_firmware.h"
#include "firmware/local_ftp.h"
#include "firmware/temp_files.h"
#include "updater/settings_file.h"
#include "updater/wizard.h"

namespace mira {

namespace {

// The name of path when it is one of the updater's own downloads in its working folder (tmp.hex,
// upg.txt...), which a run deletes and replaces; empty otherwise.
std::string OwnDownloadName(const std::string& path) {
    std::error_code ec;
    // Both paths are made canonical so that different spellings of one file compare equal: with
    // the working folder /w, a choice of /w/./tmp.hex becomes /w/tmp.hex and is recognised.
    const std::filesystem::path chosen = std::filesystem::weakly_canonical(PathFromUtf8(path), ec);
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(std::filesystem::current_path(ec), ec);
    // Only files directly in the working folder count. A tmp.hex in a subfolder has another parent
    // path and may be chosen.
    if (ec || chosen.parent_path() != folder) return {};
    const std::string name = Utf8FromPath(chosen.filename());
    for (const char* own : TEMP_FILES)
        if (std::filesystem::path(own).filename() == chosen.filename()) return name;
    // The run's log is tested by name besides the TEMP_FILES entries, so it cannot be chosen as
    // firmware either.
    return name == "log.htm" ? name : std::string();
}

}  // namespace
namespace {

// Begins with a space because it is appended to a finished sentence. As a plain char array it can
// only be joined with + to a std::string.
constexpr char kNothingWritten[] = " Nothing was written to the adapter.";

// A library's or a reader's words, short enough for the page's narrow column.
std::string Short(const std::string& text) {
    std::string t = text;
    for (char& c : t)
        if (c == '\n' || c == '\r') c = ' ';
    // The limit counts bytes, not characters.
    if (t.size() > 120) t = t.substr(0, 117) + "...";
    while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();  // ours follows
    // The result carries no final full stop, so callers can put their own after it: "timeout.\r\n"
    // first becomes "timeout." with two spaces, then "timeout". A text of only dots and spaces
    // ends up empty.
    return t;
}

// Takes the path's bytes as UTF-8 by going through u8string, so names outside ASCII survive where
// the system's narrow encoding is a different one.
std::string FileName(const std::string& path) {
    const std::u8string name =
        std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

// Fetches again (the page says so meanwhile), then checks what the fetch made ready.
void Wizard::FetchAndCheck() {
    // The previous verdict is dropped before the paint below; otherwise the page would go on
    // showing the old source's result during the fetch.
    firmwareInHand = FirmwareInHand{};
    if (page() == Page::Welcome()) OnPaint();  // "Contacting the firmware server ..."
    ctx_.pump.PumpMessages();
    // Failed or not, what the fetch found is judged next: the verdict says what is missing.
    (void)catalogue.Fetch(CatalogueUse::WelcomePage, editions);
    firmwareInHand = CheckFirmwareInHand(ctx_, catalogue);
    const std::string note = FirmwareNote(false);
    // The note quotes the server's and the readers' words: escaped in the log.
    if (!note.empty()) ctx_.trace.LogOutside((" firmware not ready: " + note + "\n").c_str());
    // The page is asked for again, because handlers run by the pumped messages may have changed it
    // since the first test.
    if (page() == Page::Welcome()) OnPaint();
}

// Asks for a server address until one of the right form comes, or the user cancels.
bool Wizard::AskServer(std::string& address) {
    std::string current = catalogue.Server();
    std::string problem;
    for (;;) {
        std::string answer;
        // Cancelling leaves address untouched, and OnPageAction then returns before it has saved
        // or forgotten anything.
        if (!window_.AskServerAddress(current, problem, answer)) return false;
        const size_t first = answer.find_first_not_of(" \t");
        // Trims blanks and tabs at both ends: for a space, a tab, "host" and a space, first is 2
        // and the last kept position 5, so 5 - 2 + 1 = 4 characters remain. An all-blank answer is
        // handled apart, as substr would throw for a start of npos.
        answer = first == std::string::npos
                     ? std::string()
                     : answer.substr(first, answer.find_last_not_of(" \t") - first + 1);
        if (ServerAddressUsable(answer)) {
            address = answer;
            return true;
        }
        // The next round shows the refusal together with the user's own trimmed text, so that it
        // can be corrected instead of typed again.
        problem = ServerAddressRefusal(answer);
        current = answer;
    }
}

// Saves the server in the user's settings file; the run uses it even when it cannot be saved.
void Wizard::SaveServer(const std::string& address) {
    SourceSettings& settings = sourceSettings;
    std::string why;
    const std::string& file = settings.userSettingsPath;
    // With no settings path SaveSetting is not called at all and why stays empty; the reason is
    // filled in further down.
    if (!file.empty() && SaveSetting(file, "server", address, why)) {
        settings.origin = "settings " + file;
        return;
    }
    // The origin is set on both ways out, because OnPageAction writes it to the log straight after
    // this call.
    settings.origin = "the window";
    if (file.empty()) why = "no settings folder is known for this user";
    const std::string text = "The firmware server " + address + " could not be saved (" + why +
                             "): it is used until the updater is closed.";
    ctx_.notices.ShowOutside("NOTICE (settings)", text.c_str());
}

void Wizard::FetchForWelcome() {
    // Set before the notices and the fetch, so that anything looking at the view meanwhile finds
    // the fetch already begun.
    view.catalogueStarted = 1;
    // Said once, after the log has opened, then forgotten.
    for (const std::string& text : sourceSettings.unreadable)
        ctx_.notices.ShowOutside(kSettingsErrorTitle, text.c_str(),
                                 FailureCause::SettingsUnreadable);
    sourceSettings.unreadable.clear();
    // A refused server matters only when the firmware would come from a server. With a local
    // firmware file the refusal is not shown, yet it is still cleared below, so it cannot turn up
    // later.
    if (!sourceSettings.serverRefusal.empty() && catalogue.LocalFirmware().empty())
        ctx_.notices.ShowOutside(kSettingsErrorTitle, sourceSettings.serverRefusal.c_str(),
                                 FailureCause::SettingsServerRefused);
    sourceSettings.serverRefusal.clear();
    // Many malformed lines make one notice: the first few, and how many there are.
    const std::vector<std::string>& problems = sourceSettings.problems;
    if (!problems.empty()) {
        // Seven malformed lines give the first five, each on its own line, then "... 2 more, 7 in
        // all". With five or fewer there is no counting line.
        std::string text;
        for (size_t i = 0; i < problems.size() && i < kSettingsProblemsNamed; ++i)
            text += (i ? "\n" : "") + problems[i];
        if (problems.size() > kSettingsProblemsNamed)
            text += "\n... " + std::to_string(problems.size() - kSettingsProblemsNamed) +
                    " more, " + std::to_string(problems.size()) + " in all";
        text += problems.size() == 1 ? ". The line is ignored: correct or remove it."
                                     : ". These lines are ignored: correct or remove them.";
        ctx_.notices.ShowOutside(kSettingsNoticeTitle, text.c_str());
    }
    // Cleared only now: problems above is a reference to this same list, and the text was built
    // from it.
    sourceSettings.problems.clear();
    // A key named but unusable still counts: nothing unchecked is written meanwhile.
    for (const std::string& problem : sourceSettings.keyProblems) {
        const std::string text = problem +
                                 ". Correct the line or the key file: meanwhile a catalogue no "
                                 "other trusted key signed is refused.";
        ctx_.notices.ShowOutside(kSettingsNoticeTitle, text.c_str());
    }
    sourceSettings.keyProblems.clear();
    // Comes last, so the user has been told of the settings problems before the page turns to the
    // fetch.
    FetchAndCheck();
}

// The order of the tests matters. Copying needs only the welcome page with no operation running,
// so it works during a fetch; the station also needs the fetch to be over, but no particular page;
// whatever is left must pass the busy test before it may touch the source.
void Wizard::OnPageAction(PageAction action) {
    // The station takes the bus for its own runs, from whichever page the wizard rests on.
    if (action == PageAction::CopyCommand && !OperationRunning() && page() == Page::Welcome()) {
        const std::string command = AccessCommand();
        if (command.empty()) {
            ctx_.trace.Trace(" Copy command: there is no command to copy\n");
        } else if (window_.CopyText(command)) {
            ctx_.trace.Trace(" Copy command: the command is on the clipboard\n");
        } else {
            ctx_.notices.Show("NOTICE (copy)",
                              "The command could not be put on the clipboard: type it as the "
                              "page shows it.");
        }
        return;
    }
    if (action == PageAction::Station && !OperationRunning() && !catalogue.Fetching()) {
        ctx_.trace.Trace(" Station: the station page opens\n");
        if (!window_.OpenStationPage()) ctx_.trace.Trace(" Station: this window has none\n");
        return;
    }
    // A copy request gets this far only when an operation runs or another page is shown, so this
    // test refuses it too.
    if (OperationRunning() || catalogue.Fetching() || page() != Page::Welcome() ||
        action == PageAction::Station) {
        ctx_.trace.Trace(" %s refused: the updater is busy\n", PageActionCaption(action));
        return;
    }
    std::string chosen;
    switch (action) {
        case PageAction::ChooseFirmware:
            chosen = window_.ChooseFirmwareFile();
            // An empty path means no file was chosen: the present source and its verdict stay as
            // they are.
            if (chosen.empty()) return;
            if (const std::string own = OwnDownloadName(chosen); !own.empty()) {
                const std::string text = own +
                                         " in the updater's working folder is one of its own "
                                         "downloads, which it deletes and replaces: copy the file "
                                         "to another folder or name, then choose it there.";
                ctx_.notices.Show("NOTICE (choose)", text.c_str());
                return;
            }
            ctx_.trace.Trace(" firmware file chosen in the window: %s\n", chosen.c_str());
            // The old catalogue is forgotten before the new source is set, here and in the server
            // case.
            catalogue.Forget(editions);
            catalogue.SetLocalFirmware(chosen);
            sourceSettings.origin = "the window";
            break;
        case PageAction::FirmwareServer:
            if (!AskServer(chosen)) return;
            // Has to run before the trace line, which reports the origin that SaveServer sets.
            SaveServer(chosen);
            ctx_.trace.Trace(" firmware server set in the window: %s (from %s)\n", chosen.c_str(),
                             sourceSettings.origin.c_str());
            catalogue.Forget(editions);
            // Emptying the local file is what makes the server count again: the note and the
            // unsigned line both look at the local file first.
            catalogue.SetLocalFirmware("");
            catalogue.SetServer(chosen);
            break;
        case PageAction::TryAgain:
            ctx_.trace.Log(" Try again: the firmware catalogue is fetched again\n");
            // Server and local file are left alone, so the same source is read again.
            catalogue.Forget(editions);
            break;
        case PageAction::Station:
        case PageAction::CopyCommand:
            return;  // done above
    }
    // START waits for the new firmware; the polling offers it again once it is in hand.
    window_.ShowMainButton(false);
    // The polling stops its timer once it has shown START, so it may need starting again; without
    // it START would stay hidden after a successful fetch.
    if (!window_.TimerRunning()) window_.StartTimer(300);
    FetchAndCheck();
}

// Fills the offer in stages and returns early with what is allowed so far: during a fetch, or
// before a first verdict, only the copy command can be offered.
PageActions Wizard::WelcomeActions() const {
    PageActions a;
    if (page() != Page::Welcome() || OperationRunning()) return a;
    a.copyCommand = !AccessCommand().empty();
    if (catalogue.Fetching() || firmwareInHand.verdict == FirmwareVerdict::NotFetched) return a;
    a.chooseFirmware = true;
    a.firmwareServer = true;
    // Trying again is offered only after a failure that another fetch might change. With no server
    // set there is nothing to ask again.
    a.tryAgain = firmwareInHand.verdict != FirmwareVerdict::Ready &&
                 firmwareInHand.verdict != FirmwareVerdict::NoServer;
    a.station = editions.editionMp == 1;  // the production line's edition
    return a;
}

std::string Wizard::UnsignedCatalogueLine() const {
    const Catalogue& c = catalogue;
    // Without a reached catalogue there is nothing to call unsigned, so a failed fetch gives no
    // line.
    if (!c.TrustedKeys().empty() || !c.LocalFirmware().empty() ||
        c.Found().reach != CatalogueReach::Reached)
        return {};
    return "The catalogue is unsigned.";
}

std::string Wizard::FirmwareNote(bool forTerminal, bool* warning) const {
    const FirmwareInHand& f = firmwareInHand;
    const std::string& server = catalogue.Server();
    const std::string& local = catalogue.LocalFirmware();
    const std::string detail = Short(f.detail);
    // Assumed to be a warning from the start; only the ready and the not yet fetched cases take it
    // back, so the failure cases need not set it.
    if (warning) *warning = true;
    switch (f.verdict) {
        case FirmwareVerdict::Ready:
            if (warning) *warning = false;
            return {};
        case FirmwareVerdict::NotFetched:
            if (warning) *warning = false;
            // The local file is looked at before the server, since a server address may still be
            // set while a file is in use.
            if (!local.empty()) return "Reading the firmware file " + FileName(local) + "\u2026";
            if (server.empty()) return {};
            return "Contacting the firmware server " + server + "\u2026";
        case FirmwareVerdict::NoServer: {
            // A build without a default server: the owner has the address from the maker.
            const std::string& file = sourceSettings.userSettingsPath;
            if (forTerminal)
                return "No firmware server is set (this build names none): get its address from "
                       "the adapter's maker, then start with --server ADDRESS or put the line "
                       "server=ADDRESS in the settings file" +
                       (file.empty() ? std::string() : " " + file) + "; or give --firmware FILE";
            return "No firmware server is set (this build names none). The adapter's maker gives "
                   "its address: enter it with \"Firmware server\u2026\", which keeps it in your "
                   "settings, or choose a firmware file with \"Choose firmware\u2026\".";
        }
        case FirmwareVerdict::Unreachable:
            return "The firmware server " + server + " could not be reached: " + detail + "." +
                   kNothingWritten;
        case FirmwareVerdict::NotDownloaded:
            // An empty detail ends the sentence at the server's name with a full stop, instead of
            // leaving a colon with nothing after it.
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
            // At least four hex digits, padded with zeros: a sum of 0xab reads 0x00ab. Even two
            // eight-digit values fit the buffer easily.
            std::snprintf(sums, sizeof sums, " (its checksum 0x%04x, the firmware sums to 0x%04x)",
                          f.expectedSum, f.imageSum);
            return "The server's index and its firmware disagree" + std::string(sums) +
                   ": downloading again will not help, the maker must fix the server." +
                   kNothingWritten;
        }
        case FirmwareVerdict::NotSigned:
            // This verdict can come from either source, and the advice differs: another file for a
            // local one, a warning about the transfer for a server.
            if (!local.empty())
                return "The firmware file " + FileName(local) + " is not signed by the maker (" +
                       detail + "). " +
                       (forTerminal ? "Give another --firmware FILE." : "Choose another file.") +
                       kNothingWritten;
            return "The files on the server " + server + " are not signed by the maker (" + detail +
                   "): they may have been replaced on the way." + kNothingWritten;
        case FirmwareVerdict::StatementRefused:
            // The whole reason: it says which check failed, and a short one fits the column.
            return "The catalogue on the server " + server + " is refused (" + f.detail + ")." +
                   kNothingWritten;
        case FirmwareVerdict::TrustUnknown:
        case FirmwareVerdict::ServerRefused:
            return f.detail;  // names the file, why and what to do, in full
        case FirmwareVerdict::LocalRefused:
            return "The firmware file " + FileName(local) + " cannot be used" +
                   (detail.empty() ? "" : ": " + detail) + ". " +
                   (forTerminal ? "Give another --firmware FILE." : "Choose another file.") +
                   kNothingWritten;
    }
    // Each case above returns, so only a value outside them gets here; it gives the same empty
    // text as firmware that is ready.
    return {};
}

}  // namespace mira
