#include "backends/win/win_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "backends/win/win_program_path.h"
#include "backends/win/win_text.h"
#include "updater/engineering_commands.h"
#include "updater/wizard_events.h"

namespace mira {

using namespace Gdiplus;

namespace {

constexpr wchar_t kWindowClass[] = L"MiraUpdaterDialog";
constexpr UINT kPaintPage = WM_APP + 1;    // the page is painted from the loop, not in WM_PAINT
constexpr UINT kSettleFocus = WM_APP + 2;  // the focus follows the page once its changes are made

bool Offered(HWND control) {
    return control && IsWindowVisible(control) && IsWindowEnabled(control);
}

// The window's dots per inch: GetDpiForWindow where the system has it (Windows 10), else the
// screen's.
UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi) {
        if (const UINT dpi = getDpi(hwnd)) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

WinWindow::WinWindow(HINSTANCE instance) : instance_(instance), canvas_(instance, nullptr) {}

WinWindow::~WinWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
    if (panelFont_) DeleteObject(panelFont_);
    if (panelButtonFont_) DeleteObject(panelButtonFont_);
}

bool WinWindow::Create() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &WinWindow::WindowProc;
    wc.hInstance = instance_;
    wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(128));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(128), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);

    // A fixed client area of 640x480: no resizing frame, no maximize box.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame{0, 0, 640, 480};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    hwnd_ = CreateWindowExW(0, kWindowClass, L"QXA210W", style, 0, 0, frame.right - frame.left,
                            frame.bottom - frame.top, nullptr, nullptr, instance_, this);
    if (!hwnd_) return false;
    canvas_.SetTarget(hwnd_);

    const PageRect b = kMainButtonRect, bar = kProgressBarRect;
    button_ =
        CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, b.x, b.y, b.width, b.height,
                        hwnd_, reinterpret_cast<HMENU>(kMainButtonId), instance_, nullptr);
    // Its caption is also the name a screen reader gives it.
    stationButton_ =
        CreateWindowExW(0, L"BUTTON", L"Stop", WS_CHILD | BS_OWNERDRAW, b.x, b.y, b.width, b.height,
                        hwnd_, reinterpret_cast<HMENU>(kStationButtonId), instance_, nullptr);
    progress_ =
        CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, bar.x, bar.y, bar.width, bar.height,
                        hwnd_, reinterpret_cast<HMENU>(kProgressBarId), instance_, nullptr);
    SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
    SetWindowSubclass(progress_, &WinWindow::ProgressProc, 1, reinterpret_cast<DWORD_PTR>(this));
    BuildEngineeringPanel();
    pageActions_.Create(hwnd_, instance_, panelButtonFont_);
    ApplyDpi(WindowDpi(hwnd_));
    return button_ && progress_;
}

int WinWindow::Px(int units) const {
    return static_cast<int>(units * scale_ + 0.5f);
}

void WinWindow::ApplyDpi(UINT dpi) {
    const float scale = dpi ? dpi / 96.0f : 1.0f;
    if (scale == scale_ && canvas_.scale() == scale) return;
    scale_ = scale;
    canvas_.SetScale(scale);
    // The client area becomes 640x480 page units; the frame keeps whatever size it has at this
    // DPI, and the window its place.
    RECT window, client;
    GetWindowRect(hwnd_, &window);
    GetClientRect(hwnd_, &client);
    const int frameW = (window.right - window.left) - client.right;
    const int frameH = (window.bottom - window.top) - client.bottom;
    SetWindowPos(hwnd_, nullptr, 0, 0, Px(640) + frameW, Px(480) + frameH,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const PageRect r = kMainButtonRect, bar = kProgressBarRect;
    for (HWND b : {button_, stationButton_})
        MoveWindow(b, Px(r.x), Px(r.y), Px(r.width), Px(r.height), TRUE);
    MoveWindow(progress_, Px(bar.x), Px(bar.y), Px(bar.width), Px(bar.height), TRUE);
    // The panel is made again at the new size, shown if it was.
    const bool panelShown = panel_ && IsWindowVisible(panel_);
    if (panel_) DestroyWindow(panel_);
    for (HFONT* font : {&panelFont_, &panelButtonFont_}) {
        if (*font) DeleteObject(*font);
        *font = nullptr;
    }
    BuildEngineeringPanel();
    if (panelShown) ToggleEngineeringPanel();
    pageActions_.Place(scale_, panelButtonFont_);  // its font was made again too
    RedrawWholeWindow();
}

void WinWindow::Run() {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    MSG msg;
    while (!ended_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) break;
        Dispatch(msg);
    }
}

bool WinWindow::PreTranslate(const MSG& msg) {
    if (msg.message == WM_CHAR) return StationKeyMessage(msg);
    if (msg.message != WM_KEYDOWN) return false;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    if (msg.wParam == 'E' && ctrl && shift) {
        if (!stationHost_.IsOpen()) ToggleEngineeringPanel();  // the station page covers it
        return true;
    }
    if (msg.wParam == VK_ESCAPE) {
        if (!stationHost_.CloseRequest() && events_) events_->OnBye();
        return true;
    }
    if (StationKeyMessage(msg)) return true;
    // Inside a line being typed on the station page a space is a character, not a press: its
    // character is made here, and the focused button never sees the key (it would click).
    if (msg.wParam == VK_SPACE && stationHost_.page() && !stationHost_.page()->Typed().empty()) {
        TranslateMessage(&msg);
        return true;
    }
    // Tab and Shift+Tab go round the visible controls; Space or Enter presses the focused one,
    // as a click would (Enter leaves the engineering panel's commands alone: Space runs them).
    // Without a focused control they do nothing: no button is a default one.
    const std::vector<HWND> stops = TabStops();
    HWND focused = GetFocus();
    const auto at = std::find(stops.begin(), stops.end(), focused);
    if (msg.wParam == VK_TAB) {
        if (stops.empty()) return true;
        size_t next = 0;
        if (at != stops.end()) {
            const size_t i = static_cast<size_t>(at - stops.begin());
            next = shift ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
        } else if (shift) {
            next = stops.size() - 1;
        }
        SetFocus(stops[next]);
        return true;
    }
    if (msg.wParam != VK_RETURN && msg.wParam != VK_SPACE) return false;
    const bool repeated = msg.lParam & (1 << 30);  // a held key presses once
    const bool panelButton = at != stops.end() && panel_ && GetParent(*at) == panel_;
    if (at != stops.end() && !repeated && !(panelButton && msg.wParam == VK_RETURN))
        PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(*at), BN_CLICKED),
                     reinterpret_cast<LPARAM>(*at));
    return true;
}

std::vector<HWND> WinWindow::TabStops() const {
    std::vector<HWND> stops;
    const bool panelShown = panel_ && IsWindowVisible(panel_);
    if (!stationHost_.IsOpen() && !panelShown) {
        for (PageAction a : kPageActionOrder)
            if (Offered(pageActions_.button(a))) stops.push_back(pageActions_.button(a));
    }
    if (Offered(PageButton())) stops.push_back(PageButton());
    if (panelShown && !stationHost_.IsOpen()) {
        for (HWND c = GetWindow(panel_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetDlgCtrlID(c) >= kFirstPanelButtonId && Offered(c)) stops.push_back(c);
    }
    return stops;
}

void WinWindow::ScheduleFocus(bool toPage) {
    focusToPage_ = focusToPage_ || toPage;
    if (focusScheduled_) return;
    focusScheduled_ = true;
    PostMessageW(hwnd_, kSettleFocus, 0, 0);
}

void WinWindow::SettleFocus() {
    focusScheduled_ = false;
    const bool toPage = focusToPage_;
    focusToPage_ = false;
    if (!IsWindowVisible(hwnd_)) return;
    HWND focused = GetFocus();
    // A box or a question of this window holds the focus: it is given back when it closes.
    if (focused && focused != hwnd_ && !IsChild(hwnd_, focused)) return;
    const bool lost = !focused || focused == hwnd_ || !Offered(focused);
    if (!lost && panel_ && IsChild(panel_, focused)) return;  // the user's choice on the panel
    if (!toPage && !lost) return;
    HWND target = nullptr;
    if (Offered(PageButton())) {
        target = PageButton();
    } else if (!stationHost_.IsOpen()) {
        for (PageAction a : kPageActionOrder)
            if (!target && Offered(pageActions_.button(a))) target = pageActions_.button(a);
    }
    SetFocus(target ? target : hwnd_);  // nothing to press: Enter and Space do nothing
}

void WinWindow::Dispatch(MSG& msg) {
    if (PreTranslate(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

LRESULT CALLBACK WinWindow::WindowProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<WinWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wp, lp);
    return self->Handle(message, wp, lp);
}

LRESULT WinWindow::Handle(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_TIMER:
            if (wp == 1 && !stationHost_.WizardTimer() && events_) events_->OnTimer();
            if (wp == 2) stationHost_.Tick();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            canvas_.CopyTo(dc, ps.rcPaint);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the canvas covers everything
        case kSettleFocus:
            SettleFocus();
            return 0;
        case kPaintPage:
            paintScheduled_ = false;
            if (!stationHost_.Paint(canvas_) && events_) events_->OnPaint();
            InvalidateRect(hwnd_, nullptr, FALSE);
            return 0;
        case WM_SHOWWINDOW:
            if (wp) {
                RedrawWholeWindow();
                ScheduleFocus(true);
            }
            break;
        case WM_SIZE:
            // Minimized and restored: the page paints the icon, then itself again.
            if (wp == SIZE_MINIMIZED || wp == SIZE_RESTORED) RedrawWholeWindow();
            return 0;
        case WM_EXITSIZEMOVE:
            if (events_) events_->OnExitSizeMove();
            return 0;
        case WM_LBUTTONDOWN: {
            // The pointer rules take page units.
            const int x = static_cast<int>(static_cast<short>(LOWORD(lp)) / scale_);
            const int y = static_cast<int>(static_cast<short>(HIWORD(lp)) / scale_);
            if (!stationHost_.Pointer(x, y) && events_) events_->OnLButtonDown(x, y);
            return 0;
        }
        case WM_DPICHANGED: {
            // Moved to a screen of another DPI: the system's suggested place, then the page at
            // that scale.
            const RECT& r = *reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            ApplyDpi(LOWORD(wp));
            return 0;
        }
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (item.CtlID == kMainButtonId || item.CtlID == kStationButtonId)
                DrawMainButton(item);
            else
                DrawPanelButton(item);  // win_engineering_panel.cpp
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            if (HIWORD(wp) != BN_CLICKED) break;
            if (id == kMainButtonId) {
                if (events_) events_->OnWizardButton();
            } else if (id == kStationButtonId) {
                stationHost_.ButtonPressed();
            } else if (pageActions_.OnCommand(id, events_)) {
            } else if (id >= kFirstPanelButtonId) {
                const auto commands = EngineeringCommands();
                const size_t i = static_cast<size_t>(id - kFirstPanelButtonId);
                if (i == commands.size()) {  // the panel's last entry: the station page
                    if (events_) events_->OnPageAction(PageAction::Station);
                } else if (i < commands.size()) {
                    // While one runs the others are greyed: they would only be refused.
                    EnablePanelButtons(false);
                    if (events_) events_->OnEngineeringCommand(commands[i].control);
                    EnablePanelButtons(true);
                }
            }
            return 0;
        }
        case WM_CLOSE:
            // The close box is the close request; OnBye decides. On the station page it stops
            // the station first.
            if (!stationHost_.CloseRequest() && events_) events_->OnBye();
            return 0;
    }
    return DefWindowProcW(hwnd_, message, wp, lp);
}

void WinWindow::DrawMainButton(const DRAWITEMSTRUCT& item) {
    const int w = item.rcItem.right - item.rcItem.left, h = item.rcItem.bottom - item.rcItem.top;
    Bitmap surface(w, h, PixelFormat32bppRGB);
    {
        Graphics g(&surface);
        g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
        g.SetPixelOffsetMode(PixelOffsetModeHalf);
        // Pressed: a sunken plate of its own; otherwise the button's own picture.
        const bool pressed = item.itemState & ODS_SELECTED;
        Bitmap* picture = canvas_.ResourcePicture(pressed ? 166 : 165);
        if (!picture)
            g.Clear(Color(255, 40, 120, 224));
        else
            g.DrawImage(picture, 0, 0, w, h);
        const std::wstring caption =
            Widen(item.CtlID == kStationButtonId ? stationHost_.ButtonCaption()
                  : events_                      ? events_->MainButtonCaption()
                                                 : "");
        Font font(&GdiplusCanvas::PageFontFamily(), 19 * scale_, FontStyleRegular, UnitPixel);
        StringFormat format;
        format.SetAlignment(StringAlignmentCenter);
        format.SetLineAlignment(StringAlignmentCenter);
        format.SetFormatFlags(StringFormatFlagsNoWrap);
        g.SetTextRenderingHint(TextRenderingHintAntiAlias);
        // A soft shadow keeps the white caption crisp on the light top of the button.
        SolidBrush shadow(Color(90, 0, 0, 0)), white(Color(255, 255, 255, 255));
        const RectF box(0, 0, static_cast<REAL>(w), static_cast<REAL>(h));
        const RectF below(0, 1, static_cast<REAL>(w), static_cast<REAL>(h));
        g.DrawString(caption.c_str(), -1, &font, below, &format, &shadow);
        g.DrawString(caption.c_str(), -1, &font, box, &format, &white);
        // Focused: a light ring inside the plate's edge says Space or Enter will press it (as
        // on Linux), whether or not the system shows keyboard cues.
        if (item.itemState & ODS_FOCUS) {
            g.SetSmoothingMode(SmoothingModeAntiAlias);
            Pen ring(Color(220, 200, 230, 255), 1.5f * scale_);
            const REAL inset = 4.5f * scale_, r = 7 * scale_;
            const REAL x0 = inset, y0 = inset, x1 = w - inset, y1 = h - inset - scale_;
            GraphicsPath path;
            path.AddArc(x0, y0, 2 * r, 2 * r, 180, 90);
            path.AddArc(x1 - 2 * r, y0, 2 * r, 2 * r, 270, 90);
            path.AddArc(x1 - 2 * r, y1 - 2 * r, 2 * r, 2 * r, 0, 90);
            path.AddArc(x0, y1 - 2 * r, 2 * r, 2 * r, 90, 90);
            path.CloseFigure();
            g.DrawPath(&ring, &path);
        }
    }
    Graphics screen(item.hDC);
    screen.DrawImage(&surface, item.rcItem.left, item.rcItem.top, w, h);
}

std::string WinWindow::ProgramPath() {
    return WinProgramPath();
}

void WinWindow::SetTitle(const std::string& title) {
    SetWindowTextW(hwnd_, Widen(title).c_str());
}

void WinWindow::BringToForeground() {
    SetForegroundWindow(hwnd_);
    BringWindowToTop(hwnd_);
}

void WinWindow::UpdateNow() {
    UpdateWindow(hwnd_);
}

void WinWindow::RedrawWholeWindow() {
    canvas_.AddDamage(RECT{0, 0, 640, 480});
    SchedulePaint();
}

void WinWindow::SchedulePaint() {
    if (paintScheduled_) return;
    paintScheduled_ = true;
    PostMessageW(hwnd_, kPaintPage, 0, 0);
}

bool WinWindow::IsMinimized() {
    return IsIconic(hwnd_);
}

void WinWindow::StartTimer(int periodMs) {
    SetTimer(hwnd_, 1, static_cast<UINT>(periodMs), nullptr);
    timerRunning_ = true;
    timerMs_ = periodMs;
}

void WinWindow::StopTimer() {
    KillTimer(hwnd_, 1);
    timerRunning_ = false;
}

bool WinWindow::TimerRunning() {
    return timerRunning_;
}

void WinWindow::PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the main loop to see
            return;
        }
        Dispatch(msg);
    }
    // Ended inside a handler that pumps: the wake-up EndDialog posted may have been taken here,
    // and the main loop, back in GetMessage, would wait for a message that never comes.
    if (ended_) PostMessageW(hwnd_, WM_NULL, 0, 0);
}

int WinWindow::MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                          bool owned) {
    // The window has gone (the trace keeps the notice): a box now would stand on its own on the
    // desktop, about a program the user has closed.
    if (ended_) return IDOK;
    const UINT type = icon == NoticeIcon::Error     ? MB_ICONERROR
                      : icon == NoticeIcon::Warning ? MB_ICONWARNING
                                                    : MB_ICONINFORMATION;
    // Without an owner the box has the system's default caption ("Error").
    const std::wstring caption = Widen(title);
    // Under the adapter's own words, the plain cause and what to do (as the failure page says).
    std::string shown = text;
    if (icon == NoticeIcon::Error) {
        if (events_) events_->OnErrorNotice();
        const std::string advice = events_ ? events_->AdviceUnderNotice(false) : "";
        if (!advice.empty()) shown += "\r\n\r\n" + advice;
    }
    return ::MessageBoxW(owned ? hwnd_ : nullptr, Widen(shown).c_str(),
                         owned ? caption.c_str() : nullptr, MB_OK | type);
}

void WinWindow::ShowMainButton(bool visible) {
    // The button coming back is a new page (START found, BACK, FINISH): the focus goes to it.
    const bool shown = visible && !IsWindowVisible(button_);
    ShowWindow(button_, visible ? SW_SHOW : SW_HIDE);
    ScheduleFocus(shown);
}

void WinWindow::ShowPageActions(const PageActions& actions) {
    pageActions_.Show(actions);
    ScheduleFocus(false);
}

void WinWindow::RedrawMainButton() {
    InvalidateRect(button_, nullptr, FALSE);
    UpdateWindow(button_);
}

void WinWindow::ShowProgressBar(bool visible) {
    ShowWindow(progress_, visible ? SW_SHOW : SW_HIDE);
}

void WinWindow::SetProgressPosition(int position) {
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    // Painted now, not when the loop next runs: the last packet's 100 % shows before the page
    // moves on to "Checking".
    InvalidateRect(progress_, nullptr, FALSE);
    UpdateWindow(progress_);
}

void WinWindow::OpenProgram(const std::string& path) {
    // Each option quoted as the C runtime reads a command line back.
    std::wstring parameters;
    for (const std::string& arg : restartArgs_) {
        if (!parameters.empty()) parameters += L' ';
        parameters += L'"';
        size_t slashes = 0;
        for (wchar_t ch : Widen(arg)) {
            if (ch == L'\\') {
                ++slashes;
                continue;
            }
            parameters.append(ch == L'"' ? slashes * 2 + 1 : slashes, L'\\');
            slashes = 0;
            parameters += ch;
        }
        parameters.append(slashes * 2, L'\\');
        parameters += L'"';
    }
    ShellExecuteW(nullptr, L"open", Widen(path).c_str(),
                  parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

bool BringRunningWindowForward() {
    HWND other = FindWindowW(kWindowClass, nullptr);
    if (!other) return false;
    if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
    SetForegroundWindow(other);
    return true;
}

void WinWindow::EndDialog() {
    ended_ = true;
    PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the loop, which then ends
}

std::string WinWindow::ChooseFirmwareFile() {
    return ChooseFirmwareFileDialog(hwnd_);
}

bool WinWindow::AskYesNo(const std::string& title, const std::string& question) {
    // The second button (No) is the default: Enter does not downgrade.
    return ::MessageBoxW(hwnd_, Widen(question).c_str(), Widen(title).c_str(),
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

bool WinWindow::CopyText(const std::string& text) {
    const std::wstring wide = Widen(text);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    if (void* p = GlobalLock(memory)) {
        std::memcpy(p, wide.c_str(), bytes);
        GlobalUnlock(memory);
    }
    if (!OpenClipboard(hwnd_)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    // The clipboard owns the memory once it took it.
    const bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!put) GlobalFree(memory);
    return put;
}

bool WinWindow::AskServerAddress(const std::string& current, const std::string& problem,
                                 std::string& address) {
    return AskServerAddressDialog(hwnd_, instance_, current, problem, address);
}

}  // namespace mira
