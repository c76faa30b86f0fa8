// The Windows window's side of the station page (station/station_host.h holds its rules): drawn
// on the window's canvas over the wizard's page, with one button in the main button's place.
#include "backends/win/win_text.h"
#include "backends/win/win_window.h"

namespace mira {

namespace {

constexpr UINT_PTR kStationTimer = 2;

}  // namespace

bool WinWindow::OpenStationPage() {
    return stationHost_.Open();
}

bool WinWindow::StationKeyMessage(const MSG& msg) {
    if (!stationHost_.IsOpen()) return false;
    if (msg.message == WM_CHAR) {
        // The characters a scanner types; a pair of surrogates arrives as two messages.
        const wchar_t ch = static_cast<wchar_t>(msg.wParam);
        if (ch >= 0xd800 && ch < 0xdc00) {
            pendingHighSurrogate_ = ch;
            return true;
        }
        std::wstring text;
        if (ch >= 0xdc00 && ch < 0xe000 && pendingHighSurrogate_) text += pendingHighSurrogate_;
        pendingHighSurrogate_ = 0;
        text += ch;
        return stationHost_.Key(mira::StationKey::Text, Narrow(text));
    }
    if (msg.message != WM_KEYDOWN) return false;
    switch (msg.wParam) {
        case VK_RETURN:
            return stationHost_.Key(mira::StationKey::Enter);
        case VK_UP:
            return stationHost_.Key(mira::StationKey::Up);
        case VK_DOWN:
            return stationHost_.Key(mira::StationKey::Down);
        case VK_BACK:
            return stationHost_.Key(mira::StationKey::Backspace);
        case VK_SPACE:
            // Inside a line a space is typed (its WM_CHAR comes next); alone it presses the button.
            return false;
        default:
            return false;
    }
}

int WinWindow::WizardTimerMs() {
    return timerRunning_ ? timerMs_ : 0;
}

void WinWindow::StopWizardTimer() {
    StopTimer();
}

void WinWindow::StartWizardTimer(int periodMs) {
    StartTimer(periodMs);
}

WizardAtRest WinWindow::WizardControlsShown() {
    WizardAtRest shown;
    shown.mainButton = IsWindowVisible(button_) != FALSE;
    const auto visible = [this](PageAction a) {
        return IsWindowVisible(pageActions_.button(a)) != FALSE;
    };
    shown.actions.chooseFirmware = visible(PageAction::ChooseFirmware);
    shown.actions.firmwareServer = visible(PageAction::FirmwareServer);
    shown.actions.tryAgain = visible(PageAction::TryAgain);
    shown.actions.station = visible(PageAction::Station);
    shown.actions.copyCommand = visible(PageAction::CopyCommand);
    return shown;
}

void WinWindow::HideWizardControls() {
    pageActions_.Show({});
    ShowWindow(button_, SW_HIDE);
    ShowWindow(progress_, SW_HIDE);
    ShowWindow(panel_, SW_HIDE);
}

void WinWindow::ShowWizardControls(const WizardAtRest& shown) {
    ShowWindow(button_, shown.mainButton ? SW_SHOW : SW_HIDE);
    pageActions_.Show(shown.actions);
    ScheduleFocus(true);
}

void WinWindow::ShowStationButton(bool shown) {
    if (!shown) {
        if (GetFocus() == stationButton_) SetFocus(hwnd_);
        ShowWindow(stationButton_, SW_HIDE);
        return;
    }
    SetWindowTextW(stationButton_, Widen(stationHost_.ButtonCaption()).c_str());
    ShowWindow(stationButton_, SW_SHOW);
    SetFocus(stationButton_);
}

void WinWindow::StartStationTicks(int periodMs) {
    SetTimer(hwnd_, kStationTimer, static_cast<UINT>(periodMs), nullptr);
}

void WinWindow::StopStationTicks() {
    KillTimer(hwnd_, kStationTimer);
}

void WinWindow::ShowStationError(const std::string& text) {
    ::MessageBoxW(hwnd_, Widen(text).c_str(), L"Station", MB_OK | MB_ICONERROR);
}

void WinWindow::StationPageChanged(bool whole) {
    if (stationHost_.IsOpen()) {
        // The caption is the button's name for a screen reader too: set only when it changed.
        const std::wstring caption = Widen(stationHost_.ButtonCaption());
        wchar_t shown[32] = L"";
        GetWindowTextW(stationButton_, shown, 32);
        if (caption != shown) SetWindowTextW(stationButton_, caption.c_str());
        InvalidateRect(stationButton_, nullptr, FALSE);
    }
    if (whole)
        RedrawWholeWindow();
    else
        SchedulePaint();
}

}  // namespace mira
