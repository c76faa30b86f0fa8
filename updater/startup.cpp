// Start-up, the close request and the exit of the main dialog.
#include <string>
#include <utility>
#include <vector>

#include "base/own_files.h"
#include "base/update_progress.h"
#include "base/work_dir.h"
#include "firmware/temp_files.h"
#include "updater/wizard.h"

namespace mira {

void Wizard::OnInitDialog() {
    ctx_.notices.uiActive = 1;
    window_.StartTimer(300);
    editions.exePath = window_.ProgramPath();
    SetEditionFlags(editions, editions.exePath);
    window_.ShowMainButton(false);
    if (editions.editionMp != 1) window_.SetTitle("Ostrevan");
    SetPage(Page::Welcome());
    ctx_.trace.Open();
    TraceRunStart();
    ctx_.progress.AddListener([this] { OnProgressChanged(); });
    // The user's files of our names stay; the user hears of them once, here.
    std::vector<std::string> leftAlone = ctx_.trace.LeftAlone();
    for (std::string& name : DeleteTempFiles()) leftAlone.push_back(std::move(name));
    if (!leftAlone.empty()) {
        std::string text = LeftAloneText(leftAlone);
        if (!WorkDirPath().empty()) text += " (folder: " + WorkDirPath() + ")";
        ctx_.trace.LogOutside((" " + text + "\n").c_str());
        ctx_.notices.Show("NOTICE (working folder)", text.c_str());
    }
    OnPaint();
    ctx_.pump.PumpMessages();
}

void Wizard::OnBye() {
    // A window that vanishes while the adapter is written looks like "done", and the user unplugs
    // it mid-write: the request is refused and the page says so.
    if (OperationRunning()) {
        // The log's line says what runs, as the page's note does.
        std::string line = CloseRefusedText();
        line[0] = 'c';
        ctx_.trace.Log((" " + line + "\n").c_str());
        if (!view.closeRefused) {
            view.closeRefused = 1;
            OnProgressChanged();  // the note joins the update page's bar at once
        }
        return;
    }
    const Page p = page();
    if (p == Page::Welcome() || p == Page::Failed() || p == Page::Updating(0) ||
        p == Page::Complete()) {
        // A fetch for the welcome page holds the window's loop (it dispatches the events from
        // inside): it stops, so the program ends now instead of when the server gives up.
        if (catalogue.Fetching()) {
            ctx_.trace.Log(" close: the firmware server's fetch is stopped\n");
            catalogue.StopFetching();
        }
        window_.EndDialog();
    }
}

void Wizard::ExitCleanup() {
    if (view.exitCleanupDone) return;
    view.exitCleanupDone = 1;
    DeleteTempFiles();
    TraceRunEnd();
    ctx_.trace.Close();
}

}  // namespace mira
