// The wizard's controller: the timer, the main button and the update run.
#include <algorithm>
#include <vector>

#include "base/deadline.h"
#include "base/update_progress.h"
#include "firmware/temp_files.h"
#include "updater/operation_guard.h"
#include "updater/version_guard.h"
#include "updater/wizard.h"
#include "usb/device_ids.h"
#include "usb/open_device.h"

namespace mira {

// The welcome page searches every 300 ms: the log says when a device comes or goes, not at every
// poll (an hour's polling would otherwise add some 12,000 lines).
bool Wizard::PollFor(DeviceHandle& role, VidPid id) {
    Context quiet = ctx_;
    quiet.traceFinds = false;
    const bool found = SearchInto(quiet, role, id);
    std::vector<VidPid>& present = view.polledPresent;
    const auto it = std::find(present.begin(), present.end(), id);
    if (found && it == present.end()) {
        present.push_back(id);
        SearchInto(ctx_, role, id);  // again, traced: the line a find has always had
    } else if (!found && it != present.end()) {
        present.erase(it);
        ctx_.trace.Trace(" OpenDeviceUsb( %04x, %04x): gone\n", id.vid, id.pid);
    }
    return found;
}

void Wizard::OnTimer() {
    // The log reaches the disk at least once a tick: a killed program loses at most 300 ms of it.
    ctx_.trace.Flush();
    ctx_.pump.PumpMessages();
    if (ctx_.notices.uiActive == 0) {
        window_.UpdateNow();
        return;
    }
    const Page p = page();
    if (p != Page::Welcome() && p != view.lastPaintedState && view.paintBusy == 0) {
        // Pages of states changed inside long operations follow here.
        view.lastPaintedState = p;
        window_.BringToForeground();
        OnPaint();
        if (p == Page::Complete() || p == Page::Failed()) view.resultPending = 0;
        return;
    }
    // The window is up: now the catalogue, with the page saying so meanwhile.
    if (p == Page::Welcome() && !view.catalogueStarted && !OperationRunning()) {
        FetchForWelcome();
        return;
    }
    // Welcome-page polling; never while an engineering command holds the devices.
    if (p != Page::Welcome() || view.pollBusy != 0 || OperationRunning()) return;
    view.pollBusy = 1;
    PollWelcome();
    view.pollBusy = 0;
}

void Wizard::PollWelcome() {
    const bool loader = PollFor(sessions.loader.aCodeDevice, VIDPID_LDROM);
    // An adapter plugged in without its button held: START takes it into its loader first.
    const bool application = !loader && PollFor(sessions.adapter.adapterDevice, VIDPID_MIRA);
    view.applicationSeen = application ? 1 : 0;
    // What it runs, once each time it comes (the page shows it, START may say "Write again").
    if (application && !view.adapterReportAsked) {
        view.adapterReportAsked = 1;
        ReadAdapterReport();
    } else if (!application) {
        view.adapterReportAsked = 0;
        view.adapterReport.clear();
    }
    // With no firmware to write START is not offered; the welcome page says why.
    if ((loader || application) && FirmwareToWrite()) {
        view.controllerSeen = 0;
        OnPaint();
        ctx_.pump.PumpMessages();
        window_.ShowMainButton(true);
        window_.RedrawMainButton();
        window_.StopTimer();  // START now waits for the user
        ctx_.trace.Flush();   // no tick flushes it until then
    } else if (WelcomeNote() != view.paintedNote) {
        OnPaint();  // the note changed (an adapter this user may not open, say): once
    }
    // The controller identity is only a presence test: the handle is not kept.
    DeviceHandle controller;
    if (PollFor(controller, VIDPID_XBOX) && view.controllerSeen == 0) {
        view.controllerSeen = 1;
        OnPaint();
        ctx_.pump.PumpMessages();
    }
}

void Wizard::OnStationPage(bool open) {
    // The handles found before may name adapters the station has since updated and restarted:
    // none is kept, and the polling finds afresh what is plugged in now.
    sessions.loader.aCodeDevice.reset();
    sessions.adapter.adapterDevice.reset();
    sessions.modes.loaderFound = 0;
    view.polledPresent.clear();
    view.adapterReportAsked = 0;
    view.adapterReport.clear();
    view.applicationSeen = 0;
    if (open || page_ != Page::Welcome() || OperationRunning()) return;
    // START came from what the polling saw before the station: it waits for the next look.
    window_.ShowMainButton(false);
    if (!window_.TimerRunning()) window_.StartTimer(300);
    OnPaint();
}

void Wizard::OnStart() {
    if (OperationRunning()) {
        ctx_.trace.Log(" START refused: another command is running\n");
        return;
    }
    // The welcome page's fetch is still downloading: its firmware is not there yet.
    if (catalogue.Fetching()) {
        ctx_.trace.Log(" START refused: the firmware catalogue is still being fetched\n");
        return;
    }
    // START is offered only with the firmware in hand; a click that raced a change of source
    // finds it gone.
    if (!FirmwareToWrite()) {
        ctx_.trace.Log(" START refused: there is no checked firmware to write\n");
        return;
    }
    // Asked before the adapter is touched; a no leaves the welcome page as it was.
    if (!OlderVersionAllowed()) return;
    OperationScope busy(operationsRunning);
    view.closeRefused = 0;
    ctx_.notices.ForgetLastError();  // a box's advice speaks of this run's error only
    result_ = {};
    SetPage(Page::Updating(0));
    window_.ShowMainButton(false);  // it does nothing until the run ends
    if (const RunResult found = Steps().Identify(); !found.Done()) {
        ShowResult(found);
        return;
    }
    SetPage(Page::Updating(0));
    OnPaint();
    if (!TakeAdapterIntoLoader().Done()) return;
    OnUpdateAll();
    // The next tick paints Complete; until then the run still counts as running.
    if (page() == Page::Complete() && ctx_.notices.uiActive) view.resultPending = 1;
}

RunResult Wizard::TakeAdapterIntoLoader() {
    RunResult r = Steps().IntoLoader();
    if (!r.Done()) ShowResult(r);
    return r;
}

void Wizard::OnWizardButton() {
    switch (page().kind) {
        case PageKind::Welcome:
            OnStart();
            break;
        case PageKind::Complete:
            if (editions.editionMp == 1) window_.OpenProgram(editions.exePath);
            DeleteTempFiles();
            OnBye();
            break;
        case PageKind::Failed:
            view.applicationSeen = 0;
            window_.ShowMainButton(false);
            SetPage(Page::Welcome());
            OnPaint();
            if (!window_.TimerRunning()) window_.StartTimer(300);
            break;
        case PageKind::Updating:
            break;  // an update is running
    }
}

void Wizard::OnUpdateAll() {
    SetPage(Page::Updating(0));
    OnPaint();
    ctx_.pump.PumpMessages();
    window_.StartTimer(300);  // from here the timer repaints on state changes
    // A failed fetch needs nothing here: the update's reading of the firmware stops it with the
    // notice that names what is missing, in the fetch's words.
    (void)catalogue.Fetch(CatalogueUse::UpdateRun, editions);
    const RunResult r =
        Steps().ReadWriteAndRestart(ImageToWrite(kFwSourceFile), kFwSourceFile, catalogue.Found());
    ShowResult(r, /*paintLater=*/true);  // Complete is painted by the next tick
}

}  // namespace mira
