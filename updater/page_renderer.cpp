#include "updater/page_renderer.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_open.h"
#include "base/stop_request.h"
#include "base/update_progress.h"
#include "firmware/index_line.h"
#include "firmware/local_firmware.h"
#include "updater/udev_rule.h"
#include "updater/wizard.h"
#include "usb/device_ids.h"
#include "usb/open_device.h"

namespace mira {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kNote{255, 196, 92};       // a warm amber: something the user must act on
constexpr Rgb kSoftBlue{150, 200, 255};  // the stage and the reassurance
constexpr Rgb kQuiet{140, 160, 190};     // the log's place
constexpr int kBackground = 162;
constexpr char kUpdateStoppedNote[] = "The update stopped: the message says why and what to do.";
// A stop request came during the write: the write goes on (cut, it leaves the adapter in its
// update mode).
constexpr char kStopAskedNote[] =
    "Stop asked: the update goes on to its end\n(a second request stops it; the adapter\nthen "
    "stays in its update mode)";

// Why a close is refused, from what runs now: the write itself only while it runs.
std::string CloseRefusedNote(UpdateStage stage) {
    switch (stage) {
        case UpdateStage::Writing:
        case UpdateStage::Checking:
            return "Close refused: the adapter is being written";
        case UpdateStage::Restarting:
            return "Close refused: the adapter is restarting";
        case UpdateStage::EnteringLoader:
            return "Close refused: the adapter is switching to its update mode";
        case UpdateStage::Downloading:
            return "Close refused: the firmware is being downloaded";
        case UpdateStage::Idle:
            break;
    }
    return "Close refused: a command is talking to the adapter";
}

void DrawBottomBar(Canvas& c) {
    c.DrawPictureFile("meta/bar.png", 0, 401, 642, 83);
}

}  // namespace

// Draws a block of lines and returns where the next block starts (a line is about 1.55 em).
float Wizard::DrawBlock(const std::string& text, float x, float y, Rgb colour, float pointSize) {
    DrawPageText(text, x, y, colour, pointSize);
    int lines = 1;
    for (char ch : text) lines += ch == '\n';
    return y + static_cast<float>(lines) * pointSize * 1.55f;
}

// What the welcome page says of the firmware: the catalogue's version, or the --firmware file's
// name in its place; sep stands between the label and the name.
std::string Wizard::VersionText(const char* sep) const {
    if (!catalogue.LocalFirmware().empty()) return LocalFirmwareLabel(catalogue.LocalFirmware());
    return std::string("The lastest version") + sep +
           IndexTextForPeople(std::string(catalogue.Found().version.c_str()));
}

// What is being written: the catalogue's version, or the chosen file's name.
std::string Wizard::FirmwareName() const {
    if (!catalogue.LocalFirmware().empty())
        return Utf8FromPath(PathFromUtf8(catalogue.LocalFirmware()).filename());
    std::string version = IndexTextForPeople(std::string(catalogue.Found().version.c_str()));
    while (!version.empty() && static_cast<unsigned char>(version.back()) <= ' ')
        version.pop_back();  // the last field of an index line keeps its line end
    return version;
}

void Wizard::DrawWelcome(Canvas& c) {
    c.DrawResourcePicture(kBackground, 0, 0, 642, 483);
    c.DrawPictureFile("meta/lumoxane_TP1_AddStep01.png", 0, 0, 642, 483);
    DrawPageText("Firmware\nUpdate", 10, 10, {180, 220, 255}, 23);
    // The catalogue is fetched once the window shows (the first tick), never by a paint.
    DrawPageText(VersionText("\n"), 15, 105, {75, 170, 243}, 11);
    // Left of the picture, under the version: why START may not come.
    bool warning = true;
    const std::string note = WelcomeNote(&warning);
    view.paintedNote = note;
    if (!note.empty()) DrawPageText(note, 15, 160, warning ? kNote : kSoftBlue, 10);
    // Low in the left column, under the note and above the actions: said, never pressed.
    const PageActions actions = WelcomeActions();
    int actionsTop = 344;
    for (const PageAction a : kPageActionOrder)
        if (Shows(actions, a)) actionsTop = std::min(actionsTop, PageActionTop(actions, a));
    const std::string unsignedLine = UnsignedCatalogueLine();
    if (!unsignedLine.empty()) DrawPageText(unsignedLine, 15, actionsTop - 22, kSoftBlue, 9);
    window_.ShowProgressBar(false);  // after BACK it would still stand full
    window_.ShowPageActions(actions);
    DrawBottomBar(c);
    // Above the tick box's row (443 to 465), so the box's label does not run over it.
    DrawPageText("Press/hold button, and then connect USB to PC.", 10, 414, kWhite, 12);
}

// The first update page: the welcome page's picture without its notes and actions (they spoke
// of the state before START), and what is being written in place of the latest version.
void Wizard::DrawUpdateHeader(Canvas& c) {
    c.DrawResourcePicture(kBackground, 0, 0, 642, 483);
    c.DrawPictureFile("meta/lumoxane_TP1_AddStep01.png", 0, 0, 642, 483);
    DrawPageText("Firmware\nUpdate", 10, 10, {180, 220, 255}, 23);
    const std::string name = FirmwareName();
    if (!name.empty()) DrawPageText("Writing\n" + name, 15, 105, {75, 170, 243}, 11);
}

// The bar of the update page, with the stage under the warning.
void Wizard::DrawUpdatingBar(Canvas& c) {
    DrawBottomBar(c);
    if (view.errorShown) {
        // The box in front says what happened and what to do; the page does not contradict it.
        DrawPageText(kUpdateStoppedNote, 10, 430, kWhite, 12);
        return;
    }
    DrawPageText("DO NOT remove the converter", 10, 430, kWhite, 12);
    DrawPageText("DO NOT", 10, 430, {0, 255, 0}, 12);
    const std::string stage = mira::StageText(ctx_.progress.Current());
    if (!stage.empty()) DrawPageText(stage, 10, 453, kSoftBlue, 11);
    // A stop request during the write, else a refused close request: the window stays until the
    // adapter is written.
    if (StopAskedDuringWrite())
        DrawPageText(kStopAskedNote, 300, 428, kNote, 10);
    else if (view.closeRefused)
        DrawPageText(CloseRefusedText(), 300, 433, kNote, 10);
}

// Above the failure picture: the cause, the next step, and that the adapter is not lost; the
// log's place under the title.
void Wizard::DrawFailureAdvice() {
    const FailureAdvice advice = AdviseOnLastFailure();
    float y = DrawBlock(WrapText(advice.cause, 62), 14, 10, {255, 150, 130}, 13);
    y = DrawBlock(WrapText(advice.nextStep, 78), 14, y + 2, kWhite, 11);
    if (advice.leftInLoader) DrawBlock(kLoaderReassurance, 14, y + 2, kSoftBlue, 10);
    DrawPageText(LogLocationText(), 14, 374, kQuiet, 9);
}

void Wizard::DrawResultPage(Canvas& c, const char* picture, const char* title, const char* text,
                            float textY) {
    c.DrawResourcePicture(kBackground, 0, 0, 642, 483);
    c.DrawPictureFile(picture, 188, 90, 264, 242);
    DrawPageText(title, 265, 340, kWhite, 17);
    DrawBottomBar(c);
    DrawPageText(text, 10, textY, kWhite, 12);
    window_.ShowMainButton(true);
    window_.RedrawMainButton();
}

void Wizard::OnPaint() {
    view.paintBusy = 1;
    ctx_.trace.Trace("<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:%d</font>\n",
                     StatusOfPng(page()));
    WindowPlatform& w = window_;
    Canvas& c = w.canvas();
    if (w.IsMinimized()) {
        c.DrawIconCentred();
        view.paintBusy = 0;
        return;
    }
    c.RestoreDamage(kBackground);
    const Page p = page();
    if (p.kind != PageKind::Welcome) w.ShowPageActions({});
    if (p.kind == PageKind::Welcome) {
        DrawWelcome(c);
    } else if (p.kind == PageKind::Failed) {
        w.ShowProgressBar(false);
        DrawResultPage(
            c, "meta/fail.png", "  Failed ",
            "The setup didn't finish and will restart.\n(We suggest removing converter now)", 415);
        DrawFailureAdvice();
    } else if (IsUpdatePage(p)) {
        // No background: above the bar the window keeps what was there.
        if (p.step == 0) {
            w.ShowProgressBar(true);
            DrawUpdateHeader(c);
        }
        DrawUpdatingBar(c);
    } else if (p.kind == PageKind::Complete) {
        w.ShowProgressBar(false);
        DrawResultPage(c, "meta/ok.png", "Complete", "Firmware successfully updated.", 430);
        const std::string written = WrittenLine();
        if (!written.empty()) DrawPageText(written, 10, 453, kSoftBlue, 11);
    }
    if (IsUpdatePage(p) || p.kind == PageKind::Complete) ctx_.pump.PumpMessages();
    view.paintBusy = 0;
}

void Wizard::DrawPageText(const std::string& utf8, float x, float y, Rgb colour, float pointSize) {
    if (ctx_.notices.uiActive == 0) return;
    window_.canvas().DrawText(utf8, x, y, colour, pointSize);
}

std::vector<std::string> Wizard::WelcomeWarnings(bool forTerminal) const {
    std::vector<std::string> out;
    bool warning = false;
    const std::string firmware = FirmwareNote(forTerminal, &warning);
    if (warning && !firmware.empty()) out.push_back(firmware);
    if (ctx_.search.DeniedNodeFor(VIDPID_LDROM) || ctx_.search.DeniedNodeFor(VIDPID_MIRA)) {
#ifdef _WIN32
        out.push_back(kAdapterDeniedNote);
#else
        // An installed program has no README at hand: the window shows the command itself.
        if (forTerminal)
            out.push_back(kAdapterDeniedNote);
        else
            out.push_back(
                "The adapter was found but this user may not open it. Run as root (su - or sudo "
                "-i), then replug it: " +
                AccessCommand());
#endif
    }
    return out;
}

std::string Wizard::AccessCommand() const {
#ifdef _WIN32
    return {};  // another program holds the adapter: no command lets this user open it
#else
    if (!ctx_.search.DeniedNodeFor(VIDPID_LDROM) && !ctx_.search.DeniedNodeFor(VIDPID_MIRA))
        return {};
    return UdevRuleCommand(PathFromUtf8(editions.exePath));
#endif
}

std::string Wizard::WelcomeNote(bool* warning) const {
    std::vector<std::string> lines = WelcomeWarnings(false);
    if (warning) *warning = !lines.empty();
    if (lines.empty()) {
        // The catalogue on its way, or an adapter START will first switch to its update mode.
        const std::string fetching = FirmwareNote(false);
        if (!fetching.empty()) lines.push_back(fetching);
        if (view.applicationSeen && AdapterUpToDate() && FirmwareToWrite())
            lines.push_back("The adapter runs " + view.adapterReport +
                            ", the latest version: it is already up to date. Write again "
                            "writes the same firmware once more.");
        else if (view.applicationSeen && !view.adapterReport.empty())
            lines.push_back("The adapter runs " + view.adapterReport +
                            ": START switches it to its update mode first.");
        else if (view.applicationSeen)
            lines.push_back(
                "The adapter is running its firmware: START switches it to its update mode "
                "first.");
    }
    std::string note;
    for (const std::string& line : lines) note += (note.empty() ? "" : "\n\n") + WrapText(line, 30);
    return note;
}

bool Wizard::FirmwareToWrite() const {
    return firmwareInHand.verdict == FirmwareVerdict::Ready;
}

bool Wizard::StopAskedDuringWrite() const {
    return ctx_.stop && ctx_.stop->WarnedDuringWrite() &&
           ctx_.progress.Current().stage != UpdateStage::Idle;
}

void Wizard::OnProgressChanged() {
    if (!IsUpdatePage(page()) || ctx_.notices.uiActive == 0 || window_.IsMinimized()) return;
    DrawUpdatingBar(window_.canvas());
}

std::string Wizard::PageDescription() {
    const Page p = page();
    auto flat = [](std::string t) {
        for (char& c : t)
            if (c == '\n') c = ' ';
        return t;
    };
    std::string d;
    if (p.kind == PageKind::Welcome) {
        d = "Firmware Update. " + flat(VersionText(" ")) +
            ". Press/hold button, and then connect USB to PC.";
        const std::string note = WelcomeNote();
        if (!note.empty()) d += " " + flat(note);
        const std::string unsignedLine = UnsignedCatalogueLine();
        if (!unsignedLine.empty()) d += " " + unsignedLine;
    } else if (p.kind == PageKind::Failed) {
        const FailureAdvice a = AdviseOnLastFailure();
        d = "Failed. " + a.cause + " " + a.nextStep + " " +
            (a.leftInLoader ? std::string(kLoaderReassurance) + " " : std::string()) +
            flat("The setup didn't finish and will restart.\n(We suggest removing converter now)");
    } else if (IsUpdatePage(p) && view.errorShown) {
        d = kUpdateStoppedNote;
    } else if (IsUpdatePage(p)) {
        d = "DO NOT remove the converter.";
        const std::string stage = mira::StageText(ctx_.progress.Current());
        if (!stage.empty()) d += " " + stage + ".";
        if (StopAskedDuringWrite()) d += " " + flat(kStopAskedNote) + ".";
    } else if (p.kind == PageKind::Complete) {
        d = "Complete. Firmware successfully updated.";
        const std::string written = WrittenLine();
        if (!written.empty()) d += " " + written;
    }
    return d;
}

std::string Wizard::CloseRefusedText() const {
    // The run is over, its page not painted yet: nothing talks to the adapter any more.
    if (operationsRunning == 0) return "Close refused: the update's result is about to show";
    return CloseRefusedNote(ctx_.progress.Current().stage);
}

void Wizard::OnErrorNotice() {
    if (!IsUpdatePage(page()) || view.errorShown) return;
    view.errorShown = 1;
    OnPaint();
}

std::string Wizard::WrittenLine() const {
    // What the run wrote, never what the catalogue offers (UPDATE B writes the built-in image).
    if (!result_.Done()) return {};
    if (result_.image.kind == WrittenKind::BuiltInImage)
        return "The built-in image is on the adapter now.";
    return result_.image.name.empty() ? std::string()
                                      : result_.image.name + " is on the adapter now.";
}

std::string Wizard::StageText() {
    return mira::StageText(ctx_.progress.Current());
}

const char* Wizard::MainButtonCaption() {
    if (page() == Page::Complete()) return "FINISH";
    if (page() == Page::Failed()) return "BACK";
    if (editions.editionMp == 1) return "ZERivo";
    return page() == Page::Welcome() && view.applicationSeen && AdapterUpToDate() ? "Write again"
                                                                                  : "START";
}

}  // namespace mira
