// The station page of the Windows window: drawn on the window's canvas over the wizard's page,
// which rests meanwhile (its timer stopped, so its polling leaves the adapters to the station's
// units).
#include "backends/win/win_text.h"
#include "backends/win/win_window.h"

namespace mira {

namespace {

constexpr UINT_PTR kStationTimer = 2;
// How often the station is ticked: its units' reports reach the page at this pace.
constexpr UINT kStationTickMs = 200;

}  // namespace

bool WinWindow::OpenStationPage() {
    if (!stationFactory_) return false;
    if (stationPage_ || stationBusy_) return true;
    auto page = std::make_unique<StationPage>();
    std::unique_ptr<StationDriver> station = stationFactory_(*page);
    if (!station) return false;
    resting_.timer = timerRunning_;
    resting_.timerMs = timerMs_;
    StopTimer();
    std::string error;
    stationBusy_ = true;
    const bool started = station->Start(error);
    stationBusy_ = false;
    if (!started) {
        ::MessageBoxW(hwnd_, Widen(error).c_str(), L"Station", MB_OK | MB_ICONERROR);
        if (resting_.timer) StartTimer(resting_.timerMs);
        return true;  // said so
    }
    stationPage_ = std::move(page);
    station_ = std::move(station);
    // The wizard's controls go for the page's one button.
    resting_.mainButton = IsWindowVisible(button_) != FALSE;
    for (size_t i = 0; i < resting_.actions.size(); ++i)
        resting_.actions[i] = IsWindowVisible(pageActions_.button(static_cast<PageAction>(i)));
    pageActions_.Show({});
    ShowWindow(button_, SW_HIDE);
    ShowWindow(progress_, SW_HIDE);
    ShowWindow(panel_, SW_HIDE);
    SetWindowTextW(stationButton_, Widen(stationPage_->ButtonCaption()).c_str());
    ShowWindow(stationButton_, SW_SHOW);
    SetFocus(stationButton_);
    SetTimer(hwnd_, kStationTimer, kStationTickMs, nullptr);
    RedrawWholeWindow();
    return true;
}

void WinWindow::StationTick() {
    if (!station_ || stationBusy_) return;
    stationBusy_ = true;
    station_->Tick();
    stationBusy_ = false;
    if (station_->Done() && !stationPage_->Done()) stationPage_->SetDone();
    // The caption is the button's name for a screen reader too: set only when it changed.
    const std::wstring caption = Widen(stationPage_->ButtonCaption());
    wchar_t shown[32] = L"";
    GetWindowTextW(stationButton_, shown, 32);
    if (caption != shown) SetWindowTextW(stationButton_, caption.c_str());
    InvalidateRect(stationButton_, nullptr, FALSE);
    SchedulePaint();
}

void WinWindow::StationButtonPressed() {
    if (!stationPage_) return;
    if (stationPage_->Done() && !stationBusy_) {
        CloseStationPage();
        return;
    }
    if (stationPage_->Tally().Stopping()) return;  // already asked: the units in flight finish
    stationPage_->Stopping();
    station_->RequestStop();
    StationTick();
}

void WinWindow::CloseStationPage() {
    KillTimer(hwnd_, kStationTimer);
    station_.reset();
    stationPage_.reset();
    if (GetFocus() == stationButton_) SetFocus(hwnd_);
    ShowWindow(stationButton_, SW_HIDE);
    ShowWindow(button_, resting_.mainButton ? SW_SHOW : SW_HIDE);
    PageActions a;
    a.chooseFirmware = resting_.actions[static_cast<size_t>(PageAction::ChooseFirmware)];
    a.firmwareServer = resting_.actions[static_cast<size_t>(PageAction::FirmwareServer)];
    a.tryAgain = resting_.actions[static_cast<size_t>(PageAction::TryAgain)];
    a.station = resting_.actions[static_cast<size_t>(PageAction::Station)];
    a.copyCommand = resting_.actions[static_cast<size_t>(PageAction::CopyCommand)];
    pageActions_.Show(a);
    if (resting_.timer) StartTimer(resting_.timerMs);
    ScheduleFocus(true);
    RedrawWholeWindow();  // the wizard's page again
}

}  // namespace mira
