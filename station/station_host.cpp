/*
 * Swaps the window between the wizard's page and the station's, and passes ticks, clicks and keys
 * to the running station. Open replaces the wizard only once the station has started; page_ and
 * station_ then live together until Close destroys both and restores the wizard. busy_ marks a
 * Start or Tick in progress, during which window events can call back in here, so closing and
 * Enter hold off until it clears.
 */
#include "station/station_host.h"

#include "updater/wizard_events.h"

namespace mira {

// False means no station could be made; a failed start still returns true, since its error has
// been shown.
bool StationHost::Open() {
    if (!factory_) return false;
    if (page_ || busy_) return true;
    auto page = std::make_unique<StationPage>();
    std::unique_ptr<StationDriver> station = factory_(*page);
    if (!station) return false;
    // The wizard's polling stops first: the station's units take the adapters.
    const int timerMs = window_.WizardTimerMs();
    window_.StopWizardTimer();
    std::string error;
    // page_ is still null during Start, so only busy_ keeps a nested Open from building a second
    // station.
    busy_ = true;
    const bool started = station->Start(error);
    busy_ = false;
    if (!started) {
        window_.ShowStationError(error);
        if (timerMs > 0) window_.StartWizardTimer(timerMs);
        return true;  // said so
    }
    // Taken before the controls are hidden, because Close shows again what rest_ holds.
    rest_ = window_.WizardControlsShown();
    rest_.timerMs = timerMs;
    // Moving the pointer leaves the page at the address the factory was given.
    page_ = std::move(page);
    station_ = std::move(station);
    if (events_) events_->OnStationPage(true);
    window_.HideWizardControls();
    window_.ShowStationButton(true);
    window_.StartStationTicks(kTickMs);
    window_.StationPageChanged(true);
    return true;
}

void StationHost::Tick() {
    if (!station_ || busy_) return;
    busy_ = true;
    station_->Tick();
    busy_ = false;
    if (station_->Done() && !page_->Done()) page_->SetDone();
    // Replayed with busy_ clear, on the line as typed by now; several presses during one Tick
    // count once.
    if (enterPending_) {
        enterPending_ = false;
        Key(StationKey::Enter);
    }
    window_.StationPageChanged(false);
}

void StationHost::ButtonPressed() {
    if (!page_) return;
    // Close destroys station_, which must not happen while its own Tick is running.
    if (page_->Done() && !busy_) {
        Close();
        return;
    }
    if (page_->Tally().Stopping()) return;  // already asked: the units in flight finish
    page_->Stopping();
    station_->RequestStop();
    window_.StationPageChanged(false);
}

void StationHost::Close() {
    enterPending_ = false;
    window_.StopStationTicks();
    // Goes before the page it was built on.
    station_.reset();
    page_.reset();
    window_.ShowStationButton(false);
    window_.ShowWizardControls(rest_);
    if (rest_.timerMs > 0) window_.StartWizardTimer(rest_.timerMs);
    // After the wizard's controls are back: it may take START away (the adapters changed).
    if (events_) events_->OnStationPage(false);
    window_.StationPageChanged(true);  // the wizard's page again
}

bool StationHost::Paint(Canvas& canvas) {
    if (!page_) return false;
    DrawStationPage(canvas, *page_);
    return true;
}

bool StationHost::CloseRequest() {
    if (!page_) return false;
    ButtonPressed();
    return true;
}

bool StationHost::Pointer(int x, int y) {
    if (!page_) return false;
    // The y test keeps the subtraction from going negative before the cast to size_t. Two row
    // heights below the list's upper edge gives row 2, one pixel higher row 1.
    if (x >= 0 && x < 640 && y >= kStationListTop - 3) {
        const auto row = static_cast<size_t>((y - (kStationListTop - 3)) / kStationRowHeight);
        page_->SelectShown(row);  // past the rows: none
        window_.StationPageChanged(false);
    }
    return true;
}

bool StationHost::Key(StationKey key, const std::string& text) {
    if (!page_) return false;
    std::string typed = page_->Typed();
    switch (key) {
        case StationKey::Text:
            // A space only inside a line: alone it presses the focused button.
            if (text.empty() || (typed.empty() && text == " ")) return false;
            // One control byte refuses the whole text; the cast keeps UTF-8 bytes from counting as
            // negative.
            for (char ch : text)
                if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
            page_->SetTyped(typed + text);
            break;
        case StationKey::Backspace:
            if (typed.empty()) return false;
            // For C3 A9 the loop drops A9 and the pop after it C3.
            while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xc0) == 0x80)
                typed.pop_back();  // a whole UTF-8 sequence
            if (!typed.empty()) typed.pop_back();
            page_->SetTyped(typed);
            break;
        case StationKey::Up:
        case StationKey::Down:
            page_->MoveSelection(key == StationKey::Up ? -1 : 1);
            break;
        case StationKey::Enter:
            // Inside the station's own Tick (a download pumps the events): after it.
            if (busy_) {
                enterPending_ = true;
                return true;
            }
            // A typed line takes precedence over releasing the selected held port.
            if (!typed.empty()) {
                page_->SetTyped({});
                station_->Input(typed);
            } else if (const StationRow* row = page_->Selected(); row && row->held) {
                station_->Input("release " + row->port);
            } else {
                return false;
            }
            break;
    }
    window_.StationPageChanged(false);
    return true;
}

std::string StationHost::Description() const {
    return page_ ? page_->Description(kStationRowsShown) : std::string();
}

}  // namespace mira
