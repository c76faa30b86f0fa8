// The station as a window shows it: a row per unit in the order the units appeared, the station's
// latest notes and the tally, kept from the station's observer calls (which come on the window's
// thread, from inside Tick), and the page drawn on the window's canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/station.h"
#include "station/station_schedule.h"

namespace mira {

class Canvas;

struct StationRow {
    std::string port;
    std::string stage;  // the words without a percentage
    int percent = -1;   // 0 to 100; negative for a stage that has none
    bool over = false;
    bool passed = false;
    std::string result;  // once over: "passed in 12.3 s", "failed: <cause>"; held: why
    bool held = false;   // the port is held: no unit starts on it until it is released
};

// What a row says after its port: the result once the unit is over, else its stage with the
// percentage ("Writing firmware 45 %").
std::string RowStatus(const StationRow& row);

class StationPage : public StationObserver {
  public:
    // The notes kept: the page has room for this many under its title.
    static constexpr size_t kNotesKept = 3;

    void UnitStage(const std::string& port, const std::string& stage, int percent) override;
    void UnitFinished(const std::string& port, bool passed, const std::string& text) override;
    void StationNote(const std::string& text) override;
    // A held port has a row of its own that always shows, counted as no unit.
    void PortHeld(const std::string& port, bool held, const std::string& text) override;
    void RecordStatus(const std::string& text, bool trouble) override {
        record_ = text;
        recordTrouble_ = trouble;
    }

    // The Stop button: no new unit starts (the station is told by the window).
    void Stopping() { tally_.RequestStop(); }
    // The station is over: its button closes the page.
    void SetDone() { done_ = true; }
    bool Done() const { return done_; }

    const std::vector<StationRow>& Rows() const { return rows_; }
    const std::deque<std::string>& Notes() const { return notes_; }
    const StationTally& Tally() const { return tally_; }
    // How the record stands (empty: all is written); trouble: it cannot be written.
    const std::string& Record() const { return record_; }
    bool RecordTrouble() const { return recordTrouble_; }

    // The rows that fit in room lines, in the order they appeared: every unit in flight and
    // every held port, and as many of the latest finished ones as there is room left for.
    std::vector<const StationRow*> RowsShown(size_t room) const;

    // The row the operator selected (Up and Down, a click), among the rows shown; null for none.
    // Moving past either end selects none; a selected row that scrolled off is selected no more.
    const StationRow* Selected() const;
    void MoveSelection(int by);
    void SelectShown(size_t index);  // index in RowsShown(kStationRowsShown); past it: none
    // What the operator has typed of a line not yet ended (a scanner's ID).
    const std::string& Typed() const { return typed_; }
    void SetTyped(std::string text) { typed_ = std::move(text); }

    // The page as one plain text, for a screen reader: the title, the record's trouble, the
    // notes, each shown row as "port: status", the selected row, the line being typed, the tally
    // and the record's standing.
    std::string Description(size_t room) const;

    // The button's caption: "Stop" while the station runs, "Stopping" once asked, "Close" when
    // it is over.
    const char* ButtonCaption() const;

  private:
    StationRow& Latest(const std::string& port);

    std::vector<StationRow> rows_;
    std::deque<std::string> notes_;
    StationTally tally_;
    bool done_ = false;
    std::optional<size_t> selected_;  // in rows_
    std::string typed_;
    std::string record_;
    bool recordTrouble_ = false;
};

// The rows the drawn page has room for, where the first begins and each one's height.
inline constexpr size_t kStationRowsShown = 11;
inline constexpr float kStationListTop = 118;
inline constexpr float kStationRowHeight = 24;

// Draws the page on the window's 640x480 canvas in the wizard's look: its background, the title,
// the notes, a line per shown row (port, stage, a small bar with its percentage, or the result in
// green or red; a held port in amber; the selected row on a lighter band), the line being typed
// under the list and the tally on the bottom bar, left of the button.
// green or red), and on the bottom bar, left of the button, the tally and how the record stands
// (in red when it cannot be written).
void DrawStationPage(Canvas& canvas, const StationPage& page);

// What a window drives: the station, or in a test a feed of its calls.
class StationDriver {
  public:
    virtual ~StationDriver() = default;
    virtual bool Start(std::string& error) = 0;
    virtual void Tick() = 0;
    virtual void RequestStop() = 0;
    virtual bool Done() const = 0;
    // A line the operator typed or scanned on the page (as Station::Input takes it).
    virtual void Input(const std::string& line) = 0;
};

// Makes the window's station, reporting to observer.
using StationFactory = std::function<std::unique_ptr<StationDriver>(StationObserver& observer)>;

// The station on setup, as a window drives it.
std::unique_ptr<StationDriver> MakeStationDriver(StationSetup setup, StationObserver& observer);

}  // namespace mira
