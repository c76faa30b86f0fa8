#include "updater/page_renderer.h"

#include <string>

#include "base/base_state.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "updater/startup.h"
#include "updater/updater_state.h"

namespace mira {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr int kBackground = 162;

// The catalogue's version is narrow 8-bit text; the canvas takes UTF-8.
std::string Latin1ToUtf8(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

void DrawBottomBar(Canvas& c) {
    c.DrawPictureFile("meta/bar.png", 0, 401, 642, 83);
}

void DrawWelcome(Canvas& c) {
    c.DrawResourcePicture(kBackground, 0, 0, 642, 483);
    c.DrawPictureFile("meta/lumoxane_TP1_AddStep01.png", 0, 0, 642, 483);
    DrawPageText("Firmware\nUpdate", 10, 10, {180, 220, 255}, 23);
    // The first paint fetches the catalogue; later fetches return at once.
    catalogueState.versionWanted = 1;
    FetchFirmwareCatalog();
    DrawPageText("The lastest version\n" + Latin1ToUtf8(catalogueState.latestVersion), 15, 105,
                 {75, 170, 243}, 11);
    catalogueState.versionWanted = 0;
    DrawBottomBar(c);
    DrawPageText("Press/hold button, and then connect USB to PC.", 10, 430, kWhite, 12);
}

void DrawResultPage(Canvas& c, const char* picture, const char* title, const char* text,
                    float textY) {
    c.DrawResourcePicture(kBackground, 0, 0, 642, 483);
    c.DrawPictureFile(picture, 188, 90, 264, 242);
    DrawPageText(title, 265, 340, kWhite, 17);
    DrawBottomBar(c);
    DrawPageText(text, 10, textY, kWhite, 12);
    platform().window->ShowMainButton(true);
    platform().window->RedrawMainButton();
}

}  // namespace

void OnPaint() {
    view.paintBusy = 1;
    TraceFormat("<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:%d</font>\n", state.STATUS_OF_PNG);
    WindowPlatform& w = *platform().window;
    Canvas& c = w.canvas();
    if (w.IsMinimized()) {
        c.DrawIconCentred();
        view.paintBusy = 0;
        return;
    }
    c.RestoreDamage(kBackground);
    const int32_t s = state.STATUS_OF_PNG;
    if (s == Welcome) {
        DrawWelcome(c);
    } else if (s == Failed) {
        DrawResultPage(
            c, "meta/fail.png", "  Failed ",
            "The setup didn't finish and will restart.\n(We suggest removing converter now)", 415);
    } else if (s >= 0 && s <= 19) {
        // No background: above the bar the window keeps what was there.
        if (s == 0) w.ShowProgressBar(true);
        DrawBottomBar(c);
        DrawPageText("DO NOT remove the converter", 10, 430, kWhite, 12);
        DrawPageText("DO NOT", 10, 430, {0, 255, 0}, 12);
    } else if (s == Complete) {
        w.ShowProgressBar(false);
        DrawResultPage(c, "meta/ok.png", "Complete", "Firmware successfully updated.", 430);
    }
    if (s >= 0 && s <= 20) PumpMessages();
    view.paintBusy = 0;
}

void DrawPageText(const std::string& utf8, float x, float y, Rgb colour, float pointSize) {
    if (baseState.uiActive == 0) return;
    platform().window->canvas().DrawText(utf8, x, y, colour, pointSize);
}

const char* MainButtonCaption() {
    if (state.STATUS_OF_PNG == Complete) return "FINISH";
    if (state.STATUS_OF_PNG == Failed) return "BACK";
    return baseState.editionMp == 1 ? "ZERivo" : "START";
}

}  // namespace mira
