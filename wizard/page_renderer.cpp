/*
 * Paints the wizard page, draws its text and picks the main button's caption, with
 * state.STATUS_OF_PNG deciding both picture and caption.
 */
#include "wizard/page_renderer.h"

#include "app/trace/trace_log.h"
#include "app/updater_state.h"

namespace mira {

void OnPaint() {
    view.paintBusy = 1;
    TraceFormat("<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:%d</font>\n", state.STATUS_OF_PNG);
    Canvas& c = platform().window->canvas();
    c.RestoreDamage(162);
    // For other pages, this handler only restores the damage.
    if (state.STATUS_OF_PNG == Welcome) c.DrawResourcePicture(162, 0, 0, 642, 483);
    view.paintBusy = 0;
}

void DrawPageText(const std::string& utf8, float x, float y, Rgb colour, float pointSize) {
    // Returning here also leaves platform().window untouched while the UI is inactive.
    if (state.uiActive == 0) return;
    platform().window->canvas().DrawText(utf8, x, y, colour, pointSize);
}

const char* MainButtonCaption() {
    if (state.STATUS_OF_PNG == Complete) return "FINISH";
    if (state.STATUS_OF_PNG == Failed) return "BACK";
    // The edition matters only outside Complete and Failed.
    return state.editionMp == 1 ? "ZERivo" : "START";
}

}  // namespace mira
