#include "app/startup.h"

#include "app/editions.h"
#include "app/platform.h"
#include "app/run_lines.h"
#include "app/temp_files.h"
#include "app/trace/trace_log.h"
#include "app/update_progress.h"
#include "app/updater_state.h"
#include "wizard/operation_guard.h"
#include "wizard/page_renderer.h"

namespace mira {

void OnInitDialog() {
    WindowPlatform& w = *platform().window;
    state.uiActive = 1;
    w.StartTimer(300);
    state.exePath = w.ProgramPath();
    SetEditionFlags(state.exePath);
    w.ShowMainButton(false);
    if (state.editionMp != 1) w.SetTitle("Ostrevan");
    state.STATUS_OF_PNG = Welcome;
    OpenTraceLog();
    TraceRunStart();
    AddProgressListener(OnProgressChanged);
    DeleteTempFiles();
    OnPaint();
    PumpMessages();
}

void PumpMessages() {
    if (platform().window) platform().window->PumpMessages();
}

void OnBye() {
    // A window that vanishes while the adapter is written looks like "done", and the user unplugs
    // it mid-write: the request is refused and the page says so.
    if (OperationRunning()) {
        TraceLog(" close refused: the adapter is being written\n");
        if (!view.closeRefused) {
            view.closeRefused = 1;
            OnProgressChanged();  // the note joins the update page's bar at once
        }
        return;
    }
    const int32_t s = state.STATUS_OF_PNG;
    if (s == Welcome || s == Failed || s == 0 || s == Complete) {
        if (platform().window) platform().window->EndDialog();
    }
}

void ExitCleanup() {
    if (view.exitCleanupDone) return;
    view.exitCleanupDone = 1;
    DeleteTempFiles();
    TraceRunEnd();
    CloseTraceLog();
}

void SleepMs(uint32_t ms) {
    platform().clock->SleepMs(ms);
}

uint64_t NowMs() {
    return platform().clock->NowMs();
}

}  // namespace mira
