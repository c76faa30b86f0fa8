#include "updater/pointer_input.h"

#include "base/notice.h"
#include "updater/page_renderer.h"
#include "updater/sessions.h"
#include "updater/updater.h"

namespace mira {

void OnLButtonDown(int x, int y) {
    if (updater().page != Page::Welcome() || x < 10 || x > 40 || y < 444 || y > 470) return;
    updater().view.compatSelected = updater().view.compatSelected == 0 ? 1 : 0;
    Canvas& c = platform().window->canvas();
    if (updater().view.compatSelected) {
        c.DrawPictureFile("meta/sel2.png", 15, 445, 25, 19);
        DrawPageText("Controller Compatibility Update", 42, 443, {255, 255, 255}, 12);
    } else {
        c.DrawPictureFile("meta/sel0.png", 15, 445, 25, 19);
        DrawPageText("Controller Compatibility Update", 42, 443, {136, 136, 136}, 12);
    }
}

void OnExitSizeMove() {
    WindowPlatform& w = *platform().window;
    const Page p = updater().page;
    if ((p == Page::Welcome() || p == Page::Complete()) && sessions().loader.aCodeDevice) {
        w.ShowMainButton(true);
        w.RedrawMainButton();
    }
    if (RunNotices().uiActive == 0) w.RedrawWholeWindow();
}

void OnInstallDriver() {
    ShowNotice("NOTICE", "Driver is unnecessary");
}

void OnUninstallDriver() {
    ShowNotice("NOTICE", "NO driver is needed of this version.");
}

}  // namespace mira
