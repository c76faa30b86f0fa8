// The station page in a window, written once for both windows: opening it over the wizard's page
// (which rests meanwhile), the station's ticks, Stop and Close, and which of the window's events
// the page takes while it is open (paint, the close request, Escape, the pointer and the keys of
// the operator's scanner). The window only shows and hides its controls and runs the timers.
//
// Everything here runs on the window's thread.
#pragma once

#include <memory>
#include <string>

#include "base/platform.h"
#include "station/station_page.h"

namespace mira {

class WizardEvents;

// What the wizard's page showed when the station page covered it, given back on close.
struct WizardAtRest {
    int timerMs = 0;  // timer 1's period; 0: it was stopped
    bool mainButton = false;
    PageActions actions;
};

// What the host asks of its window.
class StationWindow {
  public:
    virtual ~StationWindow() = default;
    // Timer 1's period while it runs, else 0; stopping and starting it again.
    virtual int WizardTimerMs() = 0;
    virtual void StopWizardTimer() = 0;
    virtual void StartWizardTimer(int periodMs) = 0;
    // The wizard's controls: which of the main button and the page's actions show now; hiding
    // them all (the progress bar and the engineering panel too) and showing those given.
    virtual WizardAtRest WizardControlsShown() = 0;
    virtual void HideWizardControls() = 0;
    virtual void ShowWizardControls(const WizardAtRest& shown) = 0;
    // The page's one button in the main button's place: shown (raised, with the focus) or hidden.
    virtual void ShowStationButton(bool shown) = 0;
    // The station's own timer, which calls StationHost::Tick.
    virtual void StartStationTicks(int periodMs) = 0;
    virtual void StopStationTicks() = 0;
    // The station cannot start: an error box titled "Station" with text.
    virtual void ShowStationError(const std::string& text) = 0;
    // The page or its button's caption changed: the button is redrawn, the page painted again
    // from the event loop (calling StationHost::Paint), the whole window when whole.
    virtual void StationPageChanged(bool whole) = 0;
};

// The keys the page takes from the operator.
enum class StationKey { Text, Enter, Up, Down, Backspace };

class StationHost {
  public:
    // How often the station is ticked: its units' reports reach the page at this pace.
    static constexpr int kTickMs = 200;

    explicit StationHost(StationWindow& window) : window_(window) {}
    StationHost(const StationHost&) = delete;
    StationHost& operator=(const StationHost&) = delete;

    // What the page runs (none: the window has no station).
    void SetFactory(StationFactory factory) { factory_ = std::move(factory); }
    // The wizard, told when the page covers it and when it is back.
    void SetEvents(WizardEvents* events) { events_ = events; }

    // Opens the page: the wizard's timer rests while the station starts; a station that cannot
    // start says why in a box and the wizard goes on. False only when there is no station to
    // open (WindowPlatform::OpenStationPage).
    bool Open();
    // The station timer's tick.
    void Tick();
    // The page's button: Stop while the station runs (the units in flight finish), Close once
    // it is over.
    void ButtonPressed();

    // The window's events while the page is open go to the page: each returns true when the
    // page is open and took the event, false when it belongs to the wizard.
    bool Paint(Canvas& canvas);
    bool CloseRequest();  // the close box, Escape: Stop first
    // A tick of the wizard's timer 1 that was already under way when the page opened (a
    // stopped timer's last message may still come): the resting wizard does not poll.
    bool WizardTimer() const { return IsOpen(); }
    // A left click at page units (x, y): a click on a row selects it.
    bool Pointer(int x, int y);
    // text: the characters typed, for StationKey::Text. A scanner types a line and Enter: the
    // line goes to the station (an ID for the next unit, "release PORT", "PORT=ID"). Up and Down
    // select a row; Enter with nothing typed releases the selected row's port when it is held.
    // Space and Enter that end no line and release nothing are not taken (they press the
    // focused button). An Enter that comes while the station's Tick runs (it dispatches the
    // window's events during a download) is taken and acted on once that Tick is over.
    bool Key(StationKey key, const std::string& text = {});

    bool IsOpen() const { return page_ != nullptr; }
    const StationPage* page() const { return page_.get(); }
    // The button's caption (empty while the page is closed) and the page for a screen reader.
    const char* ButtonCaption() const { return page_ ? page_->ButtonCaption() : ""; }
    std::string Description() const;

  private:
    void Close();

    StationWindow& window_;
    WizardEvents* events_ = nullptr;
    StationFactory factory_;
    std::unique_ptr<StationPage> page_;
    std::unique_ptr<StationDriver> station_;
    WizardAtRest rest_;
    // Inside the station's Start or Tick: a download there pumps the window's events, whose
    // timer ticks and clicks must not enter the station again.
    bool busy_ = false;
    bool enterPending_ = false;  // an Enter came inside the station's Tick
};

}  // namespace mira
