/*
 * Turns the cause of a failed step into two sentences for the user: what went wrong and what to do
 * next. A table gives the words for a cause, and AdviseOnFailure then corrects them by the
 * situation: the adapter's state, the command that ran, whether something was written, and whether
 * a window or a terminal shows the text. The Wizard methods gather that situation, either at the
 * moment a box is shown or as recorded with the last result. Placeholders for trying again are
 * filled in last, after the wording has been chosen. Two helpers at the end give the log's
 * location and wrap text to a width.
 */
#include "updater/failure_advice.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/file_open.h"
#include "base/notice.h"
#include "firmware/catalogue.h"
#include "updater/wizard.h"
#include "usb/device_ids.h"
#include "usb/open_device.h"

namespace mira {
namespace {

// "{again}" and "{Again}" stand for how the failed step is tried again where the words are read
// (AgainWords).
constexpr const char* kReplugHolding =
    "Unplug the adapter, plug it in again while holding its button, then {again}.";
// For commands that need the running application: AdviseOnFailure puts it in place of the table's
// next step.
constexpr const char* kReplugWithout =
    "Unplug the adapter, plug it in again without holding its button, then {again}.";
// Holds no placeholder, so it reads the same in the window and on a terminal.
constexpr const char* kRestartWithServer =
    "Check the network and the firmware server, then start the updater again.";

// Shared by the table and NoFirmwareAdvice, so that a refused server line is described alike on
// both ways.
constexpr const char* kServerLineRefused =
    "A settings file names the firmware server in a form the updater cannot use.";

// The capital form, because the words open the sentence: in the window after START it becomes
// "Press BACK, then START to download it again."
constexpr const char* kDownloadAgain =
    "{Again} to download it again. Nothing was written to the adapter.";

// One row of the table. leftInLoader is true unless a row says otherwise, so a new row for a
// failure that does not leave the adapter in its loader has to spell out false.
struct Words {
    FailureCause cause;
    const char* text;
    const char* nextStep;          // the window's
    const char* terminalNextStep;  // null: the window's
    bool leftInLoader = true;
};

// None, Unknown and FirmwareMissing have no row: TableAdvice words them itself. Placeholders
// belong in the next steps alone, since Fill is not run over the text column.
constexpr Words kWords[] = {
    {FailureCause::AdapterGone, "The adapter was not there any more when START was pressed.",
     kReplugHolding, nullptr},
    {FailureCause::NoUpdateMode, "The adapter did not switch into its update mode.",
     "Unplug the adapter and plug it in again while holding its button, then {again}.", nullptr,
     false},
    {FailureCause::LoaderSilent, "The adapter stopped answering while the firmware was written.",
     kReplugHolding, nullptr},
    {FailureCause::WriteFailed, "The adapter could not be written to: it may have been unplugged.",
     kReplugHolding, nullptr},
    {FailureCause::PacketDamaged, "A piece of the firmware reached the adapter damaged.",
     kReplugHolding, nullptr},
    {FailureCause::DownloadSumMismatch, "The downloaded firmware does not match its checksum.",
     kDownloadAgain, nullptr},
    {FailureCause::DownloadDamaged, "The downloaded firmware is damaged.", kDownloadAgain, nullptr},
    {FailureCause::NoChecksum,
     "The firmware server gave no checksum, so the firmware could not be checked.", kDownloadAgain,
     nullptr},
    {FailureCause::ImageUnfit, "The firmware file is not one this adapter can take.",
     "Use the firmware of the server, or choose another file with Choose firmware….",
     "Use the firmware of the server, or another firmware file (--firmware FILE)."},
    {FailureCause::FinalSumMismatch, "The adapter's check of the written firmware does not match.",
     kReplugHolding, nullptr},
    {FailureCause::LoaderLeft, "The adapter left its update mode before the firmware was written.",
     kReplugHolding, nullptr},
    {FailureCause::NoReturn,
     "The firmware was written, but the adapter did not come back after its restart.",
     "Unplug the adapter and plug it in again without holding its button. If it does not work, "
     "hold its button while plugging it in, then {again}.",
     nullptr, false},
    {FailureCause::UnexpectedStatus, "The adapter did not answer as expected.", kReplugHolding,
     nullptr},
    {FailureCause::FirmwareFileUnusable, "The firmware file cannot be used.",
     "Choose another file with Choose firmware….",
     "Start the updater with another --firmware FILE."},
    {FailureCause::NoIndex, "The firmware server has no firmware list for this updater.",
     kRestartWithServer, nullptr},
    {FailureCause::ServerUnreachable, "No firmware server could be reached.", kRestartWithServer,
     nullptr},
    {FailureCause::NoAdapter, "No adapter was found.",
     "Plug the adapter in while holding its button, then {again}.", nullptr, false},
    {FailureCause::NoAccess, "The adapter is plugged in, but this user may not open it.",
     "Allow this user to open the adapter (the welcome page says how), then {again}.",
     "Allow this user to open the adapter (the command below does it), then {again}.", false},
    {FailureCause::OlderRefused,
     "The firmware offered is older than the one written last, so it was not written.",
     "Press BACK to return to the start.", "Run the command with --allow-older to write it.",
     false},
    {FailureCause::SettingsUnreadable,
     "A settings file cannot be read, so which firmware to trust is unknown.",
     "Fix or remove the settings file the notice names, then start the updater again.", nullptr,
     false},
    {FailureCause::SettingsServerRefused, kServerLineRefused,
     "Correct or remove the settings line the notice names, or set a server with Firmware "
     "server…, then {again}.",
     "Correct or remove the settings line the notice names, or give --server ADDRESS or "
     "--firmware FILE, then {again}.",
     false},
    {FailureCause::Stopped, "The update was stopped before the firmware was completely written.",
     kReplugHolding, nullptr},
};

// The firmware file is missing: the catalogue's reach says why there is none.
FailureAdvice NoFirmwareAdvice(CatalogueReach reach, Medium medium) {
    // The two media name different remedies: a terminal user gets options to type, a window user
    // the buttons to press.
    if (reach == CatalogueReach::NoServer)
        return {
            "No firmware server is set, so there is no firmware to write.",
            medium == Medium::Terminal
                ? "Start the updater with --server ADDRESS or --firmware FILE."
                : "Set a server with Firmware server…, or choose a file with Choose firmware…."};
    if (reach == CatalogueReach::Unreachable)
        return {"No firmware server could be reached.", kRestartWithServer};
    if (reach == CatalogueReach::ServerRefused)
        return {kServerLineRefused,
                medium == Medium::Terminal
                    ? "Correct or remove the settings line the notice names, or give --server "
                      "ADDRESS or --firmware FILE."
                    : "Correct or remove the settings line the notice names, or set a server with "
                      "Firmware server….",
                false};
    if (reach == CatalogueReach::Refused)
        return {"A settings file cannot be read, so which firmware to trust is unknown.",
                "Fix or remove the settings file the notice names, then start the updater again.",
                false};
    // Reached for the remaining values of reach, where neither the server setting nor the settings
    // file is to blame.
    return {"The firmware could not be downloaded.", kRestartWithServer};
}

// The catalogue's own boxes: the welcome page says what they mean.
bool CataloguesOwnBox(FailureCause cause) {
    return cause == FailureCause::NoIndex || cause == FailureCause::ServerUnreachable;
}

}  // namespace

// Decides two things: whether AdapterStateNow may look at the bus, and whether AdviseOnFailure may
// replace the table's words by what the adapter's state says. None and Unknown count as the
// adapter's, since nothing points elsewhere. A new cause falls to false until it is listed here.
bool SpeaksOfTheAdapter(FailureCause cause) {
    switch (cause) {
        case FailureCause::None:
        case FailureCause::Unknown:
        case FailureCause::AdapterGone:
        case FailureCause::NoAdapter:
        case FailureCause::NoUpdateMode:
        case FailureCause::LoaderSilent:
        case FailureCause::WriteFailed:
        case FailureCause::PacketDamaged:
        case FailureCause::FinalSumMismatch:
        case FailureCause::LoaderLeft:
        case FailureCause::NoReturn:
        case FailureCause::UnexpectedStatus:
        case FailureCause::NoAccess:
            return true;
        default:
            return false;
    }
}

namespace {

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// The commands that speak to the adapter running its application (plugged in without its
// button held), and those that speak to its loader (held).
bool NeedsApplication(const std::string& command) {
    // These names must match the table of engineering commands letter for letter; a renamed
    // command would silently lose its advice about the button.
    return OneOf(command, {"start-b", "update-b", "device-info", "start-a", "quit-b", "tarn-cmd30",
                           "tarn-quit4220", "tarn-quit41"});
}
// An empty name is the wizard's own START, which counts as needing the loader. A command in
// neither list, such as ask-mode, gets no word about the button.
bool NeedsLoader(const std::string& command) {
    return command.empty() || OneOf(command, {"update-all", "update-a", "get-version",
                                              "sync-packno", "quit-a", "tarn-runaprom"});
}

// How the failed step is tried again where the words are read.
std::pair<std::string, std::string> AgainWords(const AdviceSituation& s) {
    // The medium is asked first, because a terminal has no buttons whether or not a command is
    // named.
    if (s.medium == Medium::Terminal) return {"run the command again", "Run the command again"};
    if (s.command.empty()) return {"press BACK and START", "Press BACK, then START"};
    return {"press the command's button again", "Press the command's button again"};
}

// Replaces each placeholder wherever it occurs. The search restarts from the beginning after a
// replacement, which ends because the words put in hold no placeholder themselves. For a window
// command, "then {again}." becomes "then press the command's button again."
std::string Fill(std::string text, const AdviceSituation& s) {
    const auto [again, capital] = AgainWords(s);
    for (const auto& [token, words] :
         {std::pair{std::string("{again}"), again}, std::pair{std::string("{Again}"), capital}})
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token))
            text.replace(at, token.size(), words);
    return text;
}

// The table's words for the cause, in the words of the medium.
FailureAdvice TableAdvice(FailureCause cause, const std::string& noticeText, CatalogueReach reach,
                          Medium medium) {
    if (cause == FailureCause::None) return {"The update did not finish.", kReplugHolding};
    // Asked before the table, because the words depend on the catalogue's reach as well as on the
    // cause.
    if (cause == FailureCause::FirmwareMissing) return NoFirmwareAdvice(reach, medium);
    for (const Words& w : kWords)
        if (w.cause == cause)
            return {
                // A row without terminal words falls back to the window's, which then have to suit
                // both.
                w.text,
                medium == Medium::Terminal && w.terminalNextStep ? w.terminalNextStep : w.nextStep,
                w.leftInLoader};
    // A cause without a row, such as Unknown, is told in the notice's own words.
    return {"The update stopped: " + noticeText, kReplugHolding};
}

}  // namespace

// Starts from the table's words and lets the situation overrule them. Denied access comes first,
// then a missing adapter, then finer corrections for the command that ran. Causes that do not
// speak of the adapter, such as a damaged download, pass through with the table's words.
FailureAdvice AdviseOnFailure(FailureCause cause, const std::string& noticeText,
                              CatalogueReach reach, const AdviceSituation& s) {
    FailureAdvice a = TableAdvice(cause, noticeText, reach, s.medium);
    if (SpeaksOfTheAdapter(cause) && s.adapter == AdapterState::NoAccess) {
        // The adapter is there: neither a missing adapter nor a switch is the trouble.
        a = TableAdvice(FailureCause::NoAccess, noticeText, reach, s.medium);
    } else if (SpeaksOfTheAdapter(cause) && s.adapter == AdapterState::None && !s.wroteSomething) {
        // The button depends on what the command talks to: update-all asks for it held,
        // device-info for it not held, ask-mode says nothing of it. Once something was written
        // this branch is not taken, so that NoReturn can still say the firmware was written.
        const char* how = NeedsLoader(s.command)        ? " while holding its button"
                          : NeedsApplication(s.command) ? " without holding its button"
                                                        : "";
        a = {"No adapter was found.", std::string("Plug the adapter in") + how + ", then {again}.",
             false};
    } else {
        // "when START was pressed" only of START.
        if (cause == FailureCause::AdapterGone && !s.command.empty())
            a.cause = "No adapter was found.";
        // Nothing was written: no "The firmware was written, but".
        if (cause == FailureCause::NoReturn && !s.wroteSomething)
            a.cause = "The adapter did not come back in its application.";
        // A command for the running application: its button is not held.
        if (NeedsApplication(s.command) && SpeaksOfTheAdapter(cause)) {
            // With the adapter in any other state the cause chosen above stands, and just the next
            // step changes.
            if (s.adapter == AdapterState::Loader)
                a.cause = "The adapter is in its update mode: it does not run its application.";
            a.nextStep = kReplugWithout;
            a.leftInLoader = false;
        } else if (!s.command.empty() && NeedsLoader(s.command) && SpeaksOfTheAdapter(cause) &&
                   s.adapter == AdapterState::Application && !s.wroteSomething) {
            // The reverse mix-up: a loader command met the running application. START, with its
            // empty name, is kept out by the test above and retains the table's words.
            a = {"The adapter runs its application: it is not in its update mode.", kReplugHolding,
                 false};
        }
    }
    // Done last, because the branches above may have put in a new next step that still holds a
    // placeholder. The cause is left alone, so a notice's text quoted there is not altered.
    a.nextStep = Fill(a.nextStep, s);
    return a;
}

FailureAdvice AdviseOnFailure(FailureCause cause, const std::string& noticeText,
                              CatalogueReach reach) {
    return AdviseOnFailure(cause, noticeText, reach, AdviceSituation{});
}

std::string AdviceUnderNotice(FailureCause cause, CatalogueReach reach,
                              const AdviceSituation& situation) {
    // An empty string means that nothing is to be added under the box.
    if (cause == FailureCause::None || cause == FailureCause::Unknown || CataloguesOwnBox(cause))
        return {};
    // The notice text can stay empty: Unknown, which would quote it, has already returned.
    const FailureAdvice a = AdviseOnFailure(cause, {}, reach, situation);
    // The file's own box already says what is wrong with it: only the next step is added.
    if (cause == FailureCause::FirmwareFileUnusable) return a.nextStep;
    return a.cause + " " + a.nextStep;
}

std::string AdviceUnderNotice(FailureCause cause, bool forTerminal, CatalogueReach reach) {
    AdviceSituation s;
    s.medium = forTerminal ? Medium::Terminal : Medium::Window;
    return AdviceUnderNotice(cause, reach, s);
}

FailureCause Wizard::FailureCauseOfRun() const {
    return result_.cause;
}

// Uses the situation recorded with the result, not the present one: the adapter may have been
// replugged since, and runningCommand_ is cleared once the command ends.
FailureAdvice Wizard::AdviseOnLastFailure() const {
    return AdviseOnFailure(result_.cause, result_.causeText, catalogue.Found().reach,
                           resultSituation_);
}

std::string Wizard::AdviceUnderNotice(bool forTerminal) const {
    // The box shown now is the error its step just found: its cause is the one recorded with it.
    const FailureCause cause = ctx_.notices.LastError().cause;
    // Taken afresh, because RunEngineeringCommand records resultSituation_ after the handler
    // returns, which is too late for a box shown from inside it.
    AdviceSituation s = SituationNow(cause);
    s.medium = forTerminal ? Medium::Terminal : Medium::Window;
    // The qualifier is needed: this method has the same name and would hide the free function.
    return mira::AdviceUnderNotice(cause, catalogue.Found().reach, s);
}

AdviceSituation Wizard::SituationNow(FailureCause cause) const {
    AdviceSituation s;
    s.command = runningCommand_;
    const UpdateStage stage = ctx_.progress.Current().stage;
    // The stage counts as well as the result, since a box can appear during the transfer, before
    // result_ has been filled in.
    s.wroteSomething = result_.wroteSomething || stage == UpdateStage::Writing ||
                       stage == UpdateStage::Checking || stage == UpdateStage::Restarting;
    s.adapter = AdapterStateNow(cause);
    return s;
}

// Answers from what is already known before touching the bus: a denied node, then a device held
// open, loader first. With nothing held, a cause such as DownloadDamaged gives Unknown, and
// AdviseOnFailure then keeps the table's words.
AdapterState Wizard::AdapterStateNow(FailureCause cause) const {
    if (ctx_.search.DeniedNodeFor(VIDPID_LDROM) || ctx_.search.DeniedNodeFor(VIDPID_MIRA))
        return AdapterState::NoAccess;
    if (sessions.loader.aCodeDevice) return AdapterState::Loader;
    if (sessions.adapter.adapterDevice) return AdapterState::Application;
    // A failure of the firmware or the server says nothing of the adapter: the bus is left alone.
    if (!SpeaksOfTheAdapter(cause)) return AdapterState::Unknown;
    // Nothing held: a quiet look at the bus (no handle is kept).
    Context quiet = ctx_;
    // Set on a copy, so the wizard's own context goes on tracing its finds.
    quiet.traceFinds = false;
    if (OpenDeviceUsb(quiet, VIDPID_LDROM.vid, VIDPID_LDROM.pid)) return AdapterState::Loader;
    if (OpenDeviceUsb(quiet, VIDPID_MIRA.vid, VIDPID_MIRA.pid)) return AdapterState::Application;
    // Asked again after the two attempts to open, as they may have met a node this user may not
    // open; otherwise that would be told as no adapter.
    if (ctx_.search.DeniedNodeFor(VIDPID_LDROM) || ctx_.search.DeniedNodeFor(VIDPID_MIRA))
        return AdapterState::NoAccess;
    return AdapterState::None;
}

std::string LogLocationText() {
    std::error_code ec;
    // With the error code given, a failure does not throw but yields an empty path, and the text
    // is then just "Log: ".
    std::string path = Utf8FromPath(std::filesystem::absolute("log.htm", ec));
    if (const char* home = std::getenv("HOME"); home && *home) {
        // The slash keeps a longer sibling name from matching: with HOME=/home/me,
        // /home/me/x/log.htm becomes ~/x/log.htm, while /home/me2/log.htm stays whole.
        const std::string h = std::string(home) + "/";
        if (path.rfind(h, 0) == 0) path = "~/" + path.substr(h.size());
    }
    return "Log: " + path;
}

// Fills each line with as many words as fit. Width counts bytes, so a character such as the
// ellipsis takes three in UTF-8, and a word longer than width gets a line of its own, uncut.
std::string WrapText(const std::string& text, size_t width) {
    std::string out, line;
    size_t start = 0;
    // The last word sets start to size + 1, which ends the loop; an empty text makes one pass with
    // an empty word and gives an empty string.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the blank that would join the word. With width 5, "ab cd ef" gives 2 + 1 + 2 =
        // 5, which fits, then 5 + 1 + 2 = 8, which starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The last line is still in hand here and goes out without a line break after it.
    return out + line;
}

}  // namespace mira
