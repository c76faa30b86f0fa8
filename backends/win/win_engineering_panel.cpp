// The engineering panel of the Windows window (Ctrl+Shift+E): its class, colours, buttons and
// the line that names log.htm.
#include <filesystem>

#include "backends/win/win_text.h"
#include "backends/win/win_window.h"
#include "updater/engineering_commands.h"

namespace mira {

namespace {

constexpr wchar_t kPanelClass[] = L"MiraUpdaterPanel";
constexpr int kPanelHeight = 401;

// The engineering panel's colours: the page's blue-black, lighter blue lines and headings.
const COLORREF kPanelBack = RGB(10, 16, 28), kPanelLine = RGB(0x3a, 0x5a, 0x80),
               kPanelHeading = RGB(0x8f, 0xb8, 0xe8), kPanelButton = RGB(0x1d, 0x2d, 0x44),
               kPanelPressed = RGB(0x0f, 0x1a, 0x2a);

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(hwnd, &r);
            HBRUSH back = CreateSolidBrush(kPanelBack);
            FillRect(reinterpret_cast<HDC>(wp), &r, back);
            DeleteObject(back);
            HBRUSH line = CreateSolidBrush(kPanelLine);
            RECT bottom{r.left, r.bottom - 1, r.right, r.bottom};
            FillRect(reinterpret_cast<HDC>(wp), &bottom, line);
            DeleteObject(line);
            return 1;
        }
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, kPanelHeading);
            SetBkColor(dc, kPanelBack);
            static HBRUSH back = CreateSolidBrush(kPanelBack);
            return reinterpret_cast<LRESULT>(back);
        }
        case WM_COMMAND:
        case WM_DRAWITEM:
            // The main window runs the commands and draws the buttons.
            return SendMessageW(GetParent(hwnd), message, wp, lp);
    }
    return DefWindowProcW(hwnd, message, wp, lp);
}

}  // namespace

void WinWindow::DrawPanelButton(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const bool pressed = item.itemState & ODS_SELECTED;
    HBRUSH fill = CreateSolidBrush(pressed ? kPanelPressed : kPanelButton);
    FillRect(dc, &item.rcItem, fill);
    DeleteObject(fill);
    HBRUSH line = CreateSolidBrush(kPanelLine);
    FrameRect(dc, &item.rcItem, line);
    DeleteObject(line);
    wchar_t caption[128];
    const int n = GetWindowTextW(item.hwndItem, caption, 128);
    SetBkMode(dc, TRANSPARENT);
    // Greyed while another command runs.
    SetTextColor(dc, item.itemState & ODS_DISABLED ? RGB(110, 130, 160) : RGB(255, 255, 255));
    RECT r = item.rcItem;
    DrawTextW(dc, caption, n, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Focused: a light frame two pixels wide (the page's soft blue), shown whether or not the
    // system shows keyboard cues.
    if (item.itemState & ODS_FOCUS) {
        HBRUSH focus = CreateSolidBrush(RGB(150, 200, 255));
        RECT f = item.rcItem;
        FrameRect(dc, &f, focus);
        InflateRect(&f, -1, -1);
        FrameRect(dc, &f, focus);
        DeleteObject(focus);
    }
}

void WinWindow::BuildEngineeringPanel() {
    static const bool registered = [this] {
        WNDCLASSEXW pc{};
        pc.cbSize = sizeof pc;
        pc.lpfnWndProc = &PanelProc;
        pc.hInstance = instance_;
        pc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        pc.lpszClassName = kPanelClass;
        return RegisterClassExW(&pc) != 0;
    }();
    (void)registered;
    // Opaque over the whole page above the bar: the page's texts would show through and around
    // a smaller panel.
    panel_ = CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, Px(640),
                             Px(kPanelHeight), hwnd_, nullptr, instance_, nullptr);
    panelFont_ = CreateFontW(-Px(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Arial");
    // The buttons' captions a pixel smaller than the labels, as on Linux.
    panelButtonFont_ = CreateFontW(-Px(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
    HWND heading = CreateWindowExW(0, L"STATIC", L"Engineering commands (Ctrl+Shift+E hides them)",
                                   WS_CHILD | WS_VISIBLE, Px(20), Px(14), Px(600), Px(20), panel_,
                                   nullptr, instance_, nullptr);
    SendMessageW(heading, WM_SETFONT, reinterpret_cast<WPARAM>(panelFont_), TRUE);
    const int columns = 3, gap = 6, width = (640 - 40 - gap * (columns - 1)) / columns;
    int i = 0;
    for (const EngineeringCommand& c : EngineeringCommands()) {
        const int x = 20 + (i % columns) * (width + gap), y = 35 + (i / columns) * (40 + gap);
        HWND b = CreateWindowExW(
            0, L"BUTTON", Widen(c.caption).c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, Px(x),
            Px(y), Px(width), Px(40), panel_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstPanelButtonId + i)), instance_,
            nullptr);
        SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(panelButtonFont_), TRUE);
        ++i;
    }
    // The station page, after the commands (the wizard says whether it may open now).
    const int x = 20 + (i % columns) * (width + gap), y = 35 + (i / columns) * (40 + gap);
    HWND station = CreateWindowExW(
        0, L"BUTTON", Widen(PageActionCaption(PageAction::Station)).c_str(),
        WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, Px(x), Px(y), Px(width), Px(40), panel_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstPanelButtonId + i)), instance_, nullptr);
    SendMessageW(station, WM_SETFONT, reinterpret_cast<WPARAM>(panelButtonFont_), TRUE);
    ++i;
    // Where the trace goes, for the engineer who will read it.
    std::error_code ec;
    const std::wstring log = L"Log: " + std::filesystem::absolute("log.htm", ec).wstring();
    HWND where = CreateWindowExW(0, L"STATIC", log.c_str(), WS_CHILD | WS_VISIBLE | SS_PATHELLIPSIS,
                                 Px(20), Px(35 + ((i + columns - 1) / columns) * (40 + gap) + 29),
                                 Px(600), Px(20), panel_, nullptr, instance_, nullptr);
    SendMessageW(where, WM_SETFONT, reinterpret_cast<WPARAM>(panelFont_), TRUE);
}

void WinWindow::ToggleEngineeringPanel() {
    const bool show = !IsWindowVisible(panel_);
    ShowWindow(panel_, show ? SW_SHOW : SW_HIDE);
    if (show) SetWindowPos(panel_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ScheduleFocus(false);
}

void WinWindow::EnablePanelButtons(bool enable) {
    if (!panel_) return;
    for (HWND c = GetWindow(panel_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        EnableWindow(c, enable ? TRUE : FALSE);
}

}  // namespace mira
