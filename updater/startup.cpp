#include "updater/startup.h"

#include "base/editions.h"
#include "base/notice.h"
#include "base/own_files.h"
#include "base/platform.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "base/work_dir.h"
#include "firmware/temp_files.h"
#include "updater/operation_guard.h"
#include "updater/page_renderer.h"
#include "updater/run_lines.h"
#include "updater/updater.h"

#include <string>
#include <utility>
#include <vector>

namespace mira {

void OnInitDialog() {
    WindowPlatform& w = *platform().window;
    RunNotices().uiActive = 1;
    w.StartTimer(300);
    Editions& editions = updater().editions;
    editions.exePath = w.ProgramPath();
    SetEditionFlags(editions, editions.exePath);
    w.ShowMainButton(false);
    if (updater().editions.editionMp != 1) w.SetTitle("Ostrevan");
    updater().page = Page::Welcome();
    OpenTraceLog();
    TraceRunStart();
    AddProgressListener(OnProgressChanged);
    // The user's files of our names stay; the user hears of them once, here.
    std::vector<std::string> leftAlone = RunTrace().LeftAlone();
    for (std::string& name : DeleteTempFiles()) leftAlone.push_back(std::move(name));
    if (!leftAlone.empty()) {
        std::string text = LeftAloneText(leftAlone);
        if (!WorkDirPath().empty()) text += " (folder: " + WorkDirPath() + ")";
        TraceOutside(" " + text + "\n");
        ShowNotice("NOTICE (working folder)", text.c_str());
    }
    OnPaint();
    PumpMessages();
}

void OnBye() {
    // A window that vanishes while the adapter is written looks like "done", and the user unplugs
    // it mid-write: the request is refused and the page says so.
    if (OperationRunning()) {
        TraceLog(" close refused: the adapter is being written\n");
        if (!updater().view.closeRefused) {
            updater().view.closeRefused = 1;
            OnProgressChanged();  // the note joins the update page's bar at once
        }
        return;
    }
    const Page p = updater().page;
    if (p == Page::Welcome() || p == Page::Failed() || p == Page::Updating(0) ||
        p == Page::Complete()) {
        if (platform().window) platform().window->EndDialog();
    }
}

void ExitCleanup() {
    if (updater().view.exitCleanupDone) return;
    updater().view.exitCleanupDone = 1;
    DeleteTempFiles();
    TraceRunEnd();
    CloseTraceLog();
}

}  // namespace mira
