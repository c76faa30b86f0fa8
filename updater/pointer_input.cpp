// The mouse on the welcome page, the end of a window move, and the two driver commands.
#include "updater/wizard.h"

namespace mira {

// Flips the tick box and repaints it at once. The hit area includes its edges: a click at 20, 450
// counts, one on the label, which starts at x 42, does not.
void Wizard::OnLButtonDown(int x, int y) {
    if (page() != Page::Welcome() || x < 10 || x > 40 || y < 444 || y > 470) return;
    view.compatSelected = view.compatSelected == 0 ? 1 : 0;
    Canvas& c = window_.canvas();
    if (view.compatSelected) {
        c.DrawPictureFile("meta/sel2.png", 15, 445, 25, 19);
        DrawPageText("Controller Compatibility Update", 42, 443, {255, 255, 255}, 12);
    } else {
        c.DrawPictureFile("meta/sel0.png", 15, 445, 25, 19);
        DrawPageText("Controller Compatibility Update", 42, 443, {136, 136, 136}, 12);
    }
}

void Wizard::OnExitSizeMove() {
    const Page p = page();
    // On these two pages the button is shown again only while a loader device is held; the failed
    // and updating pages leave it as it is.
    if ((p == Page::Welcome() || p == Page::Complete()) && sessions.loader.aCodeDevice) {
        window_.ShowMainButton(true);
        window_.RedrawMainButton();
    }
    if (ctx_.notices.uiActive == 0) window_.RedrawWholeWindow();
}

void Wizard::OnInstallDriver() {
    ctx_.notices.Show("NOTICE", "Driver is unnecessary");
}

void Wizard::OnUninstallDriver() {
    ctx_.notices.Show("NOTICE", "NO driver is needed of this version.");
}

}  // namespace mira
