/*
 * Turns the station's reports into a list of rows and paints it. Stage and finish reports go to
 * the port's current row, or open a new one when its last unit is over, and the tally counts
 * starts and finishes on the way. RowsShown decides which rows fit; the selection, the spoken
 * description and the painting all go through it. It returns pointers into rows_, so they must not
 * be kept across a report that adds or erases a row.
 */
#include "station/station_page.h"

#include <algorithm>
#include <utility>

#include "base/platform.h"
#include "station/station_view.h"

namespace mira {

namespace {

constexpr Rgb kTitle{180, 220, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kSoftBlue{150, 200, 255};
constexpr Rgb kPassed{0, 220, 0};
constexpr Rgb kFailed{255, 110, 100};
constexpr Rgb kHeld{255, 196, 92};     // the wizard's amber: the operator must act
constexpr Rgb kSelected{41, 64, 95};   // the band behind the selected row
constexpr Rgb kTypedBand{10, 20, 40};  // behind the line being typed
constexpr Rgb kTrack{31, 50, 82};      // the progress bar's dark track
constexpr int kBackground = 162;

constexpr float kListTop = kStationListTop;
constexpr float kRowHeight = kStationRowHeight;
constexpr int kBarX = 440, kBarWidth = 120, kBarHeight = 6;
// The status column holds this many characters before a bar or the row's end.
constexpr int kStatusColumns = 44, kResultColumns = 80;

// A shorter result means something was dropped; the text is then cut one column tighter to make
// room for the ellipsis, so a limit of 14 gives 13 columns and the mark.
std::string Cut(const std::string& text, int columns) {
    const std::string cut = CutToColumns(text, columns);
    return cut.size() < text.size() ? CutToColumns(text, columns - 1) + "\u2026" : text;
}

// The station as a window drives it.
class DrivenStation : public StationDriver {
  public:
    DrivenStation(StationSetup setup, StationObserver& observer)
        : station_(std::move(setup), observer) {}
    bool Start(std::string& error) override { return station_.Start(error); }
    void Tick() override { station_.Tick(); }
    void RequestStop() override { station_.RequestStop(); }
    bool Done() const override { return station_.Done(); }
    void Input(const std::string& line) override { station_.Input(line); }

  private:
    Station station_;
};

}  // namespace

std::unique_ptr<StationDriver> MakeStationDriver(StationSetup setup, StationObserver& observer) {
    return std::make_unique<DrivenStation>(std::move(setup), observer);
}

// The result is asked for first because a finished row may still carry its last percentage. Stage
// "Sending" at 42 gives "Sending 42 %", and at -1 just "Sending".
std::string RowStatus(const StationRow& row) {
    if (row.over) return row.result;
    if (row.percent < 0) return row.stage;
    return row.stage + " " + std::to_string(row.percent) + " %";
}

// Adding a row also counts a started unit, so a finish report with no stage before it is still
// tallied as both started and finished. The reference holds only until rows_ next changes.
StationRow& StationPage::Latest(const std::string& port) {
    // The latest row of the port, unless that unit is over: then the port holds the next unit.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        if (it->port == port) {
            if (!it->over) return *it;
            break;
        }
    tally_.UnitStarted();
    rows_.push_back(StationRow{port, {}, -1, false, false, {}});
    return rows_.back();
}

void StationPage::UnitStage(const std::string& port, const std::string& stage, int percent) {
    StationRow& row = Latest(port);
    row.stage = stage;
    // Kept to -1 or 0 to 100, so the painted bar cannot outgrow its track: 250 becomes 100.
    row.percent = percent < 0 ? -1 : std::min(percent, 100);
}

void StationPage::UnitFinished(const std::string& port, bool passed, const std::string& text) {
    StationRow& row = Latest(port);
    row.over = true;
    row.passed = passed;
    row.result = text;
    tally_.UnitFinished(passed);
}

void StationPage::StationNote(const std::string& text) {
    notes_.push_back(text);
    if (notes_.size() > kNotesKept) notes_.pop_front();
}

void StationPage::PortHeld(const std::string& port, bool held, const std::string& text) {
    auto row = std::find_if(rows_.rbegin(), rows_.rend(),
                            [&](const StationRow& r) { return r.port == port; });
    const bool rowHeld = row != rows_.rend() && row->held;
    if (held && rowHeld) {
        row->result = text;
    } else if (held) {
        // The row is added directly, not through Latest, so a hold is not tallied as a unit. It is
        // marked over, which makes the port's next stage report open a row of its own.
        rows_.push_back(StationRow{port, {}, -1, true, false, text, true});
    } else if (rowHeld) {
        // Released: the port's next unit gets its row when it appears.
        const size_t i = static_cast<size_t>(rows_.rend() - row) - 1;
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
        // Rows behind the erased one move down by one: with row 2 erased, a selection of 4 becomes
        // 3, while a selection of 2 is dropped.
        if (selected_ && *selected_ == i)
            selected_.reset();
        else if (selected_ && *selected_ > i)
            --*selected_;
    }
}

// Null also when the selected row no longer fits on the page. The index is kept in that case, so
// the selection returns if the row is shown again.
const StationRow* StationPage::Selected() const {
    if (!selected_) return nullptr;
    for (const StationRow* row : RowsShown(kStationRowsShown))
        if (row == &rows_[*selected_]) return row;
    return nullptr;
}

// With nothing selected, a step down enters at the first row and a step up at the last. Stepping
// past either end clears the selection: with three rows, down from position 2 gives 3, which
// SelectShown takes as none, and the next step down gives 0.
void StationPage::MoveSelection(int by) {
    const std::vector<const StationRow*> shown = RowsShown(kStationRowsShown);
    if (shown.empty()) return;
    const StationRow* now = Selected();
    long at = now ? static_cast<long>(std::find(shown.begin(), shown.end(), now) - shown.begin())
                  : (by > 0 ? -1 : static_cast<long>(shown.size()));
    at += by;
    SelectShown(at < 0 ? shown.size() : static_cast<size_t>(at));
}

// Turns a place among the shown rows into an index in rows_, which stays valid when a new row
// makes the storage move, as a pointer would not. An index past the end clears the selection.
void StationPage::SelectShown(size_t index) {
    const std::vector<const StationRow*> shown = RowsShown(kStationRowsShown);
    if (index >= shown.size())
        selected_.reset();
    else
        selected_ = static_cast<size_t>(shown[index] - rows_.data());
}

// Rows in flight or held take room first, and the newest finished ones fill the rest: with room
// for 10 and 3 in flight, the 7 latest finished rows show. When more than room are in flight, the
// earliest of them win. The result keeps the order of rows_.
std::vector<const StationRow*> StationPage::RowsShown(size_t room) const {
    size_t inFlight = 0;
    for (const StationRow& row : rows_) inFlight += !row.over || row.held;
    // The finished rows that fit beside those in flight and the held ones, the latest first.
    size_t finishedRoom = room > inFlight ? room - inFlight : 0;
    std::vector<bool> shown(rows_.size(), false);
    for (size_t i = rows_.size(); i-- > 0;) {
        if (!rows_[i].over || rows_[i].held)
            shown[i] = true;
        else if (finishedRoom > 0) {
            shown[i] = true;
            --finishedRoom;
        }
    }
    std::vector<const StationRow*> out;
    for (size_t i = 0; i < rows_.size() && out.size() < room; ++i)
        if (shown[i]) out.push_back(&rows_[i]);
    return out;
}

std::string StationPage::Description(size_t room) const {
    std::string text = "Station.";
    const auto say = [&text](const std::string& sentence) {
        text.append(" ").append(sentence).append(".");
    };
    if (recordTrouble_) say(record_);
    for (const std::string& note : notes_) say(note);
    for (const StationRow* row : RowsShown(room)) say(row->port + ": " + RowStatus(*row));
    // Selected goes by the rows on the painted page, not by room, so a smaller room can name a row
    // that was not read out above.
    if (const StationRow* row = Selected()) say("Selected: " + row->port);
    if (!typed_.empty()) say("Scanned: " + typed_);
    say(tally_.TallyLine());
    if (!recordTrouble_ && !record_.empty()) say(record_);
    return text;
}

const char* StationPage::ButtonCaption() const {
    if (done_) return "Close";
    return tally_.Stopping() ? "Stopping" : "Stop";
}

void DrawStationPage(Canvas& c, const StationPage& page) {
    c.DrawResourcePicture(kBackground, 0, 0, 642, 483);
    c.DrawText("Station", 10, 10, kTitle, 23);
    float y = 50;
    for (const std::string& note : page.Notes()) {
        c.DrawText(Cut(note, 90), 15, y, kSoftBlue, 10);
        y += 18;
    }
    y = kListTop;
    const StationRow* selected = page.Selected();
    for (const StationRow* row : page.RowsShown(kStationRowsShown)) {
        if (row == selected)
            c.FillRect(8, static_cast<int>(y) - 3, 624, static_cast<int>(kRowHeight) - 2,
                       kSelected);
        c.DrawText(Cut(row->port, 14), 15, y, kWhite, 10);
        // Asked before over, because a held row is marked over as well.
        if (row->held) {
            const char* hint = row == selected ? " (Enter releases it)" : "";
            c.DrawText(Cut(row->result + hint, kResultColumns), 130, y, kHeld, 10);
        } else if (row->over) {
            c.DrawText(Cut(row->result, kResultColumns), 130, y, row->passed ? kPassed : kFailed,
                       10);
        } else {
            c.DrawText(Cut(row->stage, kStatusColumns), 130, y, kSoftBlue, 10);
            if (row->percent >= 0) {
                const int top = static_cast<int>(y) + 7;
                c.FillRect(kBarX, top, kBarWidth, kBarHeight, kTrack);
                // Multiplied before dividing, since whole-number division first would give 0 below
                // 100: 120 * 42 / 100 is 50.
                c.FillRect(kBarX, top, kBarWidth * row->percent / 100, kBarHeight, kPassed);
                c.DrawText(std::to_string(row->percent) + " %", kBarX + kBarWidth + 10, y,
                           kSoftBlue, 10);
            }
        }
        y += kRowHeight;
    }
    if (page.Rows().empty())
        c.DrawText("Plug in the adapters: each is updated as it appears.", 15, kListTop, kSoftBlue,
                   10);
    if (!page.Typed().empty()) {
        c.FillRect(8, 372, 624, 22, kTypedBand);
        c.DrawText(Cut("Scanned: " + page.Typed(), kResultColumns), 15, 375, kWhite, 10);
    }
    // Drawn before the tally and the record line, which lie on top of it.
    c.DrawPictureFile("meta/bar.png", 0, 401, 642, 83);
    c.DrawText(page.Tally().TallyLine(), 10, 414, kWhite, 12);
    if (!page.Record().empty())
        c.DrawText(Cut(page.Record(), 80), 10, 442, page.RecordTrouble() ? kFailed : kSoftBlue, 10);
}

}  // namespace mira
