#include "updater/wizard_controller.h"

#include <algorithm>
#include <vector>

#include "base/context.h"
#include "base/deadline.h"

#include "base/editions.h"
#include "base/notice.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "firmware/catalogue.h"
#include "firmware/temp_files.h"
#include "updater/engineering_commands.h"
#include "updater/operation_guard.h"
#include "updater/page_renderer.h"
#include "updater/sessions.h"
#include "updater/startup.h"
#include "updater/update_steps.h"
#include "updater/updater.h"
#include "updater/version_guard.h"
#include "updater/welcome_source.h"
#include "usb/device_ids.h"
#include "usb/open_device.h"

namespace mira {

namespace {

// The welcome page searches every 300 ms: the log says when a device comes or goes, not at every
// poll (an hour's polling would otherwise add some 12,000 lines).
bool PollFor(DeviceHandle& role, VidPid id) {
    Context quiet = DefaultContext();
    quiet.traceFinds = false;
    const bool found = SearchInto(quiet, role, id);
    std::vector<VidPid>& present = updater().view.polledPresent;
    const auto it = std::find(present.begin(), present.end(), id);
    if (found && it == present.end()) {
        present.push_back(id);
        SearchInto(role, id);  // again, traced: the line a find has always had
    } else if (!found && it != present.end()) {
        present.erase(it);
        TraceFormat(" OpenDeviceUsb( %04x, %04x): gone\n", id.vid, id.pid);
    }
    return found;
}

}  // namespace

void OnTimer() {
    WindowPlatform& w = *platform().window;
    // The log reaches the disk at least once a tick: a killed program loses at most 300 ms of it.
    FlushTraceLog();
    PumpMessages();
    if (RunNotices().uiActive == 0) {
        w.UpdateNow();
        return;
    }
    const Page p = updater().page;
    if (p != Page::Welcome() && p != updater().view.lastPaintedState &&
        updater().view.paintBusy == 0) {
        // Pages of states changed inside long operations follow here.
        updater().view.lastPaintedState = p;
        w.BringToForeground();
        OnPaint();
        if (p == Page::Complete() || p == Page::Failed()) updater().view.resultPending = 0;
        return;
    }
    // The window is up: now the catalogue, with the page saying so meanwhile.
    if (p == Page::Welcome() && !updater().view.catalogueStarted && !OperationRunning()) {
        FetchForWelcome();
        return;
    }
    // Welcome-page polling; never while an engineering command holds the devices.
    if (p != Page::Welcome() || updater().view.pollBusy != 0 || OperationRunning()) return;
    updater().view.pollBusy = 1;
    const bool loader = PollFor(sessions().loader.aCodeDevice, VIDPID_LDROM);
    // An adapter plugged in without its button held: START takes it into its loader first.
    const bool application = !loader && PollFor(sessions().adapter.adapterDevice, VIDPID_MIRA);
    updater().view.applicationSeen = application ? 1 : 0;
    // With no firmware to write START is not offered; the welcome page says why.
    if ((loader || application) && FirmwareToWrite()) {
        updater().view.controllerSeen = 0;
        OnPaint();
        PumpMessages();
        w.ShowMainButton(true);
        w.RedrawMainButton();
        w.StopTimer();    // START now waits for the user
        FlushTraceLog();  // no tick flushes it until then
    } else if (WelcomeNote() != updater().view.paintedNote) {
        OnPaint();  // the note changed (an adapter this user may not open, say): once
    }
    // The controller identity is only a presence test: the handle is not kept.
    DeviceHandle controller;
    if (PollFor(controller, VIDPID_XBOX) && updater().view.controllerSeen == 0) {
        updater().view.controllerSeen = 1;
        OnPaint();
        PumpMessages();
    }
    updater().view.pollBusy = 0;
}

static void OnStart() {
    if (OperationRunning()) {
        TraceLog(" START refused: another command is running\n");
        return;
    }
    // The welcome page's fetch is still downloading: its firmware is not there yet.
    if (updater().catalogue.Fetching()) {
        TraceLog(" START refused: the firmware catalogue is still being fetched\n");
        return;
    }
    // START is offered only with the firmware in hand; a click that raced a change of source
    // finds it gone.
    if (!FirmwareToWrite()) {
        TraceLog(" START refused: there is no checked firmware to write\n");
        return;
    }
    // Asked before the adapter is touched; a no leaves the welcome page as it was.
    if (!OlderVersionAllowed()) return;
    OperationScope busy;
    updater().view.closeRefused = 0;
    ForgetLastErrorNotice();  // the failure page speaks of this run's error only
    updater().page = Page::Updating(0);
    platform().window->ShowMainButton(false);  // it does nothing until the run ends
    if (!sessions().modes.findUsbProduct()) {
        updater().page = Page::Failed();
        OnPaint();
        return;
    }
    updater().page = Page::Updating(0);
    OnPaint();
    if (!TakeAdapterIntoLoader()) {
        updater().page = Page::Failed();
        OnPaint();
        return;
    }
    OnUpdateAll();
    // The next tick paints Complete; until then the run still counts as running.
    if (updater().page == Page::Complete() && RunNotices().uiActive)
        updater().view.resultPending = 1;
}

bool TakeAdapterIntoLoader() {
    // The loader found by the polling, or plugged in now.
    if (sessions().loader.aCodeDevice || SearchInto(sessions().loader.aCodeDevice, VIDPID_LDROM))
        return true;
    if (!OpenDeviceUsb(VIDPID_MIRA.vid, VIDPID_MIRA.pid)) return true;  // the update says why
    sessions().modes.loaderFound = 0;  // it is not there: OnStartA must send StartA
    ReportProgress(UpdateStage::EnteringLoader);
    OnStartA();
    ReportProgress(UpdateStage::Idle);
    return updater().page != Page::Failed() && sessions().loader.aCodeDevice != nullptr;
}

void OnWizardButton() {
    WindowPlatform& w = *platform().window;
    switch (updater().page.kind) {
        case PageKind::Welcome:
            OnStart();
            break;
        case PageKind::Complete:
            if (updater().editions.editionMp == 1) w.OpenProgram(updater().editions.exePath);
            DeleteTempFiles();
            OnBye();
            break;
        case PageKind::Failed:
            updater().view.applicationSeen = 0;
            w.ShowMainButton(false);
            updater().page = Page::Welcome();
            OnPaint();
            if (!w.TimerRunning()) w.StartTimer(300);
            break;
        case PageKind::Updating:
            break;  // an update is running
    }
}

void OnUpdateAll() {
    updater().page = Page::Updating(0);
    OnPaint();
    PumpMessages();
    platform().window->StartTimer(300);  // from here the timer repaints on state changes
    // A failed fetch needs nothing here: the update's reading of the firmware stops it with the
    // notice that names what is missing, in the fetch's words.
    (void)updater().catalogue.Fetch(CatalogueUse::UpdateRun, updater().editions);
    struct StageEnds {
        ~StageEnds() { ReportProgress(UpdateStage::Idle); }
    } stageEnds;
    // Other ways in (the engineering panel) meet the same guard; a yes given at START stands.
    if (!OlderVersionAllowed()) {
        updater().page = Page::Failed();
        OnPaint();
        return;
    }
    if (UpdateA(kFwSourceFile, updater().catalogue.Found())) {
        updater().page = Page::Updating(19);
        ReportProgress(UpdateStage::Restarting);
        // The loader is given its pause; the window keeps answering (the stage is painted).
        PumpFor(DefaultContext(), 5000);
        sessions().modes.quitAdapterToo = 0;
        OnQuitA();
        SleepMs(1000);
        if (updater().page != Page::Failed()) {
            const Catalogue& catalogue = updater().catalogue;
            if (catalogue.LocalFirmware().empty() && !catalogue.Found().catalogueVersion.empty())
                RecordWrittenVersion(updater().editions, catalogue.Found().catalogueVersion);
            updater().page = Page::Complete();  // painted by the next tick
            return;
        }
    }
    updater().page = Page::Failed();
    OnPaint();
}

}  // namespace mira
