/*
 * Runs protocol steps of the updater by hand, through Wizard handlers that pass the work to the
 * adapter, loader or mode session, or to the step functions behind Steps(). A table ties a control
 * number and a name to each handler, and a click on the panel looks its number up and goes through
 * RunEngineeringCommand. That method refuses a device command while another operation runs;
 * otherwise it notes the command's name, calls the handler and settles the outcome in result_. The
 * failure advice reads both the name and the result, so their order around the handler matters.
 */
#include "updater/engineering_commands.h"

#include <cctype>
#include <cstring>

#include "firmware/fw_source.h"
#include "updater/operation_guard.h"
#include "updater/wizard.h"
#include "usb/report_io.h"

namespace mira {

// StartB tells the user itself and no ShowResult follows here, so RunEngineeringCommand draws the
// result from the errors noted meanwhile.
void Wizard::OnStartB() {
    sessions.adapter.StartB();
}

void Wizard::OnUpdateB() {
    SetPage(Page::Updating(0));
    // A local copy, so clearing its sum below changes this transfer and not the source it was
    // taken from.
    WrittenImage what = ImageToWrite(kFwSourceRc);
    what.sum = 0;  // the adapter's own transfer has no final sum
    FollowAdapterPackages();
    ShowResult(Steps().WriteB(what, sessions.updateBHexId));
}

void Wizard::OnDeviceInfo() {
    AdapterSession& adapter = sessions.adapter;
    NoticeSink& notices = adapter.context().notices;
    notices.uiActive = 1;  // keeps startB's own box silent
    adapter.StartB();
    if (!adapter.adapterDevice) {  // startB has told the user
        // This early way out has to lower the flag too, or later notices would meet it still set.
        notices.uiActive = 0;
        return;
    }
    // A report shorter than the buffer leaves blanks, not an earlier report's bytes.
    std::memset(adapter.adapterRx, 0, sizeof adapter.adapterRx);
    const HidReadResult r = ReadReport(adapter.adapterDevice, adapter.adapterRx,
                                       sizeof adapter.adapterRx, kDeviceInfoReadLimitMs);
    // Lowered before the outcome is judged, so that the error boxes and the report below are shown
    // without it.
    notices.uiActive = 0;
    if (r.status != HidReadStatus::Ok) {
        if (r.status == HidReadStatus::Timeout)
            notices.ShowWaitF(
                "ERROR (info)",
                "the adapter sent no report within %u s: reconnect it (without holding its "
                "button), then press device INFO again",
                kDeviceInfoReadLimitMs / 1000);
        else
            notices.ShowWaitF(
                "ERROR (info)",
                "reading the adapter's report failed (error 0x%x): reconnect it (without holding "
                "its button), then press device INFO again",
                static_cast<unsigned>(r.errorCode));
        return;
    }
    // Show gets a C string, which ends at its first zero byte: a report holding A, 0, B would show
    // as "A". With blanks it shows as "A B".
    for (uint8_t& b : adapter.adapterRx)
        if (b == 0) b = ' ';
    // The last byte is given up for the terminator, whatever the report held there.
    adapter.adapterRx[sizeof adapter.adapterRx - 1] = 0;
    notices.Show("Device Info (no EP0)", reinterpret_cast<const char*>(adapter.adapterRx));
}

void Wizard::OnStartA() {
    ShowResult(Steps().SwitchToLoader());
}

void Wizard::OnQuitB() {
    sessions.adapter.QuitB();
}

void Wizard::OnQuitA() {
    ShowResult(Steps().SwitchToApplication());
}

void Wizard::OnGetVersion() {
    LoaderSession& loader = sessions.loader;
    NoticeSink& notices = loader.context().notices;
    if (!loader.Search()) {
        notices.Show("ERROR (K10)", "aCodeDevice = NULL");
        return;
    }
    // A failed search or request returns before packNo is set below, so this handler changes the
    // count on a reply alone.
    if (loader.SendGetVersion() != Outcome::Done) {
        notices.Show("ERROR (K10)", "CMD_GET_VERSION()  = Fail");
        return;
    }
    const std::string reply = loader.VersionReplyText();
    // The reply's number puts the updater back in step with the loader's own count.
    loader.packNo = PacketU32(loader.rxReport, 4);
    notices.Show("CMD_GET_VERSION", reply.c_str());
}

void Wizard::OnUpdateA() {
    SetPage(Page::Updating(0));
    // Unlike in OnUpdateB, the image keeps its sum here.
    ShowResult(Steps().WriteA(ImageToWrite(kFwSourceRc), kFwSourceRc, catalogue.Found()));
}

void Wizard::OnTarnCmd30() {
    sessions.adapter.TarnCmd30();
}

void Wizard::OnTarnQuit4220() {
    sessions.adapter.TarnQuit4220();
}

void Wizard::OnTarnRunApRom() {
    sessions.modes.TarnRunApRom();
}

void Wizard::OnTarnQuit41() {
    sessions.adapter.TarnQuit41();
}

void Wizard::OnAskMode() {
    sessions.modes.findUsbProduct();
}

void Wizard::OnSyncPackno() {
    // The loader's own notices say how it went.
    (void)sessions.loader.syncPackno();
}

namespace {

// Both lookups return the first match, so control numbers and names must stay unique. The last
// field is false for the commands that may run in the middle of another operation: bye and the two
// driver commands.
const EngineeringCommand kCommands[] = {
    {1, "S t a r t  B", "start-b", "send startB to the adapter running its application",
     &Wizard::OnStartB, true},
    {2, "bye", "bye", "the close request (obeyed outside a transfer)", &Wizard::OnBye, false},
    {3, "U P D A T E  B", "update-b", "write the built-in image through the adapter's own protocol",
     &Wizard::OnUpdateB, true},
    {4, "Install Quarn Driver", "install-driver", "say that no driver is needed",
     &Wizard::OnInstallDriver, false},
    {5, "d e v i c e  I N F O", "device-info", "show the adapter's next report as text",
     &Wizard::OnDeviceInfo, true},
    {6, "Uninstall Quarn Driver", "uninstall-driver", "say that no driver is needed",
     &Wizard::OnUninstallDriver, false},
    {7, "U  P D A T E    A L L", "update-all",
     "the wizard's whole update: catalogue, loader transfer, restart", &Wizard::OnUpdateAll, true},
    {8, "S t a r t  A", "start-a", "restart the running adapter into its loader", &Wizard::OnStartA,
     true},
    {9, "Quit B (42 20", "quit-b", "send Quit42 and Quit20 to the adapter", &Wizard::OnQuitB, true},
    {10, "Quit A (41 20", "quit-a", "start the application from the loader, then Quit41 and Quit20",
     &Wizard::OnQuitA, true},
    {11, "CMD_GET_VERSION", "get-version", "show the loader's version reply", &Wizard::OnGetVersion,
     true},
    {12, "U P D A T E  A", "update-a", "write the built-in image through the chip loader",
     &Wizard::OnUpdateA, true},
    {13, "TARN (cmd30", "tarn-cmd30",
     "send cmd30 to a TARN adapter and wait for the controller identity", &Wizard::OnTarnCmd30,
     true},
    {14, "TARN (quit 42 20", "tarn-quit4220", "send Quit42 and Quit20 to a TARN adapter",
     &Wizard::OnTarnQuit4220, true},
    {15, "TARN (RunApRom", "tarn-runaprom", "start a TARN adapter's update mode from the loader",
     &Wizard::OnTarnRunApRom, true},
    {16, "TARN (Quit 41", "tarn-quit41", "send Quit41 to a TARN adapter", &Wizard::OnTarnQuit41,
     true},
    {17, "ASK MODE", "ask-mode", "tell whether the adapter or the loader is connected",
     &Wizard::OnAskMode, true},
    {18, "CMD_SYNC_PACKNO", "sync-packno", "synchronise the loader's packet number",
     &Wizard::OnSyncPackno, true},
};

}  // namespace

std::string PlainCaption(const EngineeringCommand& command) {
    // Letter-spaced: every blank-separated piece is one character.
    bool spaced = true;
    // Length of the current piece. In "S t a r t  B" it stays at 0 or 1; in "bye" it reaches 3,
    // and the caption is returned unchanged.
    size_t run = 0;
    for (const char* p = command.caption; *p; ++p) {
        run = *p == ' ' ? 0 : run + 1;
        spaced &= run <= 1;
    }
    if (!spaced) return command.caption;
    // The command's name in words: "update-all" says "Update all", "start-a" "Start A".
    std::string plain = command.name;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == '-') plain[i] = ' ';
        // Dashes turn into blanks as the loop passes them, so the character before is tested
        // against a blank and the one after still against a dash. In "start-a" the final a stands
        // alone and becomes A; in "update-all" the a is followed by l and stays small.
        const bool alone =
            (i == 0 || plain[i - 1] == ' ') && (i + 1 == plain.size() || plain[i + 1] == '-');
        if (i == 0 || alone) plain[i] = static_cast<char>(std::toupper(plain[i]));
    }
    return plain;
}

std::span<const EngineeringCommand> EngineeringCommands() {
    return kCommands;
}

const EngineeringCommand* FindEngineeringCommand(int control) {
    for (const auto& c : kCommands)
        if (c.control == control) return &c;
    return nullptr;
}

// The comparison is exact, capitals included, and name must not be null. The pointer returned
// points into the static table, so it stays valid.
const EngineeringCommand* FindEngineeringCommand(const char* name) {
    for (const auto& c : kCommands)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

bool Wizard::RunEngineeringCommand(const EngineeringCommand& command) {
    // Run directly: result_ and runningCommand_ may belong to an operation under way and are left
    // to it.
    if (!command.exclusive) {
        (this->*command.handler)();
        return true;
    }
    if (OperationRunning()) {
        ctx_.trace.Trace(" \"%s\" refused: another command is running\n", command.caption);
        return false;
    }
    OperationScope busy(operationsRunning);
    // The command's result: the one its handler showed, else a failure when it showed an error.
    result_ = {};
    // Taken before the handler runs: an unchanged count afterwards means that it showed no result
    // of its own, as with OnGetVersion, which only shows notices.
    const uint32_t resultsBefore = resultsShown_;
    const StepErrors errors(ctx_.notices);
    // SituationNow copies this name into the advice, also for a box shown while the handler is
    // still running.
    runningCommand_ = command.name;
    (this->*command.handler)();
    if (resultsShown_ == resultsBefore && errors.Any()) {
        result_ = StepFailure(errors, /*pageStays=*/true);
        resultSituation_ = SituationNow(result_.cause);
    }
    // Cleared after SituationNow has read it. An empty name stands for the wizard's START, and the
    // advice would then speak of BACK and START.
    runningCommand_.clear();
    return true;
}

void Wizard::OnEngineeringCommand(int control) {
    if (const EngineeringCommand* command = FindEngineeringCommand(control))
        RunEngineeringCommand(*command);
}

// A result still pending counts as running too, so a device command is refused until it is dealt
// with.
bool Wizard::OperationRunning() const {
    return operationsRunning != 0 || view.resultPending != 0;
}

}  // namespace mira
