// The main dialog on Win32: the window half of the window seam on Windows. A fixed client area
// of 640x480 page units (as many pixels at 96 DPI, 1.5 times as many at 144) at the screen's
// top-left corner, timer 1, the owner-drawn main button 1007, the
// progress bar 1000, message boxes, the message pump, and the GDI+ canvas shown on WM_PAINT.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "backends/win/gdiplus_canvas.h"
#include "backends/win/win_page_actions.h"
#include "station/station_host.h"

namespace mira {

class WizardEvents;

inline constexpr int kMainButtonId = 1007;
inline constexpr int kStationButtonId = 1008;  // the station page's Stop/Close, in its place
inline constexpr int kProgressBarId = 1000;
inline constexpr int kFirstPanelButtonId = 2000;  // the engineering panel's commands, in order

class WinWindow : public WindowPlatform, private StationWindow {
  public:
    explicit WinWindow(HINSTANCE instance);
    ~WinWindow() override;
    WinWindow(const WinWindow&) = delete;
    WinWindow& operator=(const WinWindow&) = delete;

    // Creates the window and its controls (hidden); false when the system refused.
    bool Create();
    // Shows the window and runs its event loop until EndDialog.
    void Run();

    std::string ProgramPath() override;
    void SetTitle(const std::string& title) override;
    void BringToForeground() override;
    void UpdateNow() override;
    void RedrawWholeWindow() override;
    bool IsMinimized() override;
    void StartTimer(int periodMs) override;
    void StopTimer() override;
    bool TimerRunning() override;
    void PumpMessages() override;
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override;
    void ShowMainButton(bool visible) override;
    void RedrawMainButton() override;
    void ShowProgressBar(bool visible) override;
    void SetProgressPosition(int position) override;
    void ShowPageActions(const PageActions& actions) override;
    std::string ChooseFirmwareFile() override;
    bool CopyText(const std::string& text) override;
    bool AskServerAddress(const std::string& current, const std::string& problem,
                          std::string& address) override;
    bool AskYesNo(const std::string& title, const std::string& question) override;
    Canvas& canvas() override { return canvas_; }
    void OpenProgram(const std::string& path) override;
    void EndDialog() override;
    bool OpenStationPage() override;

    HWND hwnd() const { return hwnd_; }
    GdiplusCanvas& gdiplusCanvas() { return canvas_; }
    HWND mainButton() const { return button_; }
    HWND pageAction(PageAction a) const { return pageActions_.button(a); }
    HWND engineeringPanel() const { return panel_; }
    bool ended() const { return ended_; }
    // The options OpenProgram starts the new instance with.
    void SetRestartArguments(std::vector<std::string> args) { restartArgs_ = std::move(args); }
    // The run whose handlers the window's events call (none: the events are dropped).
    void SetEvents(WizardEvents* events) {
        events_ = events;
        stationHost_.SetEvents(events);
    }
    // What the station page runs (none: the window has no station).
    void SetStationFactory(StationFactory factory) { stationHost_.SetFactory(std::move(factory)); }
    const StationPage* stationPage() const { return stationHost_.page(); }
    HWND stationButton() const { return stationButton_; }

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT message, WPARAM wp, LPARAM lp);
    // Keys that act wherever the focus is (Ctrl+Shift+E, Escape); true when taken.
    bool PreTranslate(const MSG& msg);
    void Dispatch(MSG& msg);
    void SchedulePaint();
    void DrawMainButton(const DRAWITEMSTRUCT& item);
    // The progress bar paints itself as the page draws it (a rounded green fill on a dark
    // track): a themed control, Windows's or Wine's, ignores the bar colours it is given.
    static LRESULT CALLBACK ProgressProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp, UINT_PTR id,
                                         DWORD_PTR self);
    void DrawProgressBar(HDC dc);
    // The engineering panel (win_engineering_panel.cpp).
    void BuildEngineeringPanel();
    static void DrawPanelButton(const DRAWITEMSTRUCT& item);
    // Lays the window out for dpi: its client area, the controls, the panel and the canvas.
    void ApplyDpi(UINT dpi);
    // Page units (640x480) in the window's pixels.
    int Px(int units) const;
    void ToggleEngineeringPanel();
    void EnablePanelButtons(bool enable);
    // The station page (win_station_page.cpp): over the wizard's page, which rests meanwhile.
    // A key message for the open page (a scanner's characters, Enter, Up, Down, Backspace):
    // true when the page took it.
    bool StationKeyMessage(const MSG& msg);
    int WizardTimerMs() override;
    void StopWizardTimer() override;
    void StartWizardTimer(int periodMs) override;
    WizardAtRest WizardControlsShown() override;
    void HideWizardControls() override;
    void ShowWizardControls(const WizardAtRest& shown) override;
    void ShowStationButton(bool shown) override;
    void StartStationTicks(int periodMs) override;
    void StopStationTicks() override;
    void ShowStationError(const std::string& text) override;
    void StationPageChanged(bool whole) override;
    // The button the keyboard reaches: the station page's while it is open, else the main one.
    HWND PageButton() const { return stationHost_.IsOpen() ? stationButton_ : button_; }
    // The controls Tab reaches now, in order: the page's shown actions from the top down (not
    // under the engineering panel), the page's button, the panel's buttons while it shows.
    std::vector<HWND> TabStops() const;
    // After the controls shown change: the focus goes to the page's button or, with none, to
    // the first action shown, when the page changed (toPage) or the focus rests on nothing
    // visible; settled once the page's changes are all made.
    void ScheduleFocus(bool toPage);
    void SettleFocus();
    bool focusScheduled_ = false;
    bool focusToPage_ = false;

    HINSTANCE instance_;
    HWND hwnd_ = nullptr;
    HWND button_ = nullptr;
    HWND progress_ = nullptr;
    HWND panel_ = nullptr;
    HFONT panelFont_ = nullptr;
    HFONT panelButtonFont_ = nullptr;
    GdiplusCanvas canvas_;
    WinPageActions pageActions_;
    WizardEvents* events_ = nullptr;
    bool timerRunning_ = false;
    bool paintScheduled_ = false;
    bool ended_ = false;
    float scale_ = 1.0f;  // pixels per page unit: the window's DPI / 96
    std::vector<std::string> restartArgs_;
    StationHost stationHost_{*this};
    HWND stationButton_ = nullptr;
    wchar_t pendingHighSurrogate_ = 0;  // the first half of a typed character
    int timerMs_ = 0;
};

// Brings the window of a mira-updater already running in this session to the front (restored
// when minimized): a second start is a user looking for it. False when there is none.
bool BringRunningWindowForward();

}  // namespace mira
