// The station's page: its rows, notes, tally and button from the station's observer calls, and
// what it draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/recording_window.h"
#include "station/station_page.h"

namespace mira::test {
namespace {

// One observer call: a stage (percent as given), a finish (passed or failed) or a note.
struct Call {
    // The kind decides which members Feed reads: a stage uses port, text and percent, a finish
    // uses port and text, and a note uses its text alone, which is why the notes below leave port
    // empty.
    enum Kind { Stage, Pass, Fail, Note } kind;
    std::string port, text;
    // A stage listed without a number keeps -1, which stands for "no percentage": its row then
    // shows the bare stage, as in "1-2: Checking".
    int percent = -1;
};

void Feed(StationPage& page, const std::vector<Call>& calls) {
    for (const Call& c : calls) {
        switch (c.kind) {
            case Call::Stage:
                page.UnitStage(c.port, c.text, c.percent);
                break;
            case Call::Pass:
            case Call::Fail:
                page.UnitFinished(c.port, c.kind == Call::Pass, c.text);
                break;
            case Call::Note:
                page.StationNote(c.text);
                break;
        }
    }
}

// Each row as "port: status", with "+" for passed and "-" for failed once over.
std::vector<std::string> RowTexts(const StationPage& page) {
    std::vector<std::string> out;
    // RowStatus puts the percentage into the text, so a row read here covers both the stage and
    // the clamped number: 130 must come out as "Writing firmware 100 %".
    for (const StationRow& row : page.Rows())
        out.push_back(row.port + ": " + RowStatus(row) +
                      (row.over ? (row.passed ? " +" : " -") : ""));
    return out;
}

TEST(StationPage, ARowPerUnitInTheOrderTheyAppeared) {
    struct Case {
        const char* what;
        std::vector<Call> calls;
        std::vector<std::string> rows;
        const char* tally;
    };
    // The tally counts a unit once it is over and names those in flight apart, leaving that part
    // out when there are none. A port with one failure and then a new adapter at "Checking" gives
    // "1 unit, 0 passed, 1 failed, 1 unfinished", with the singular for one.
    const Case cases[] = {
        {"nothing yet", {}, {}, "station: 0 units, 0 passed, 0 failed"},
        {"a stage without a percentage, then its percentage moving (clamped at 100)",
         {{Call::Stage, "1-2", "Switching the adapter to its update mode"},
          {Call::Stage, "1-2", "Writing firmware", 40},
          {Call::Stage, "1-2", "Writing firmware", 130}},
         {"1-2: Writing firmware 100 %"},
         "station: 0 units, 0 passed, 0 failed, 1 unfinished"},
        {"two adapters keep the order they appeared in, whoever finishes first",
         {{Call::Stage, "1-3", "Checking"},
          {Call::Stage, "1-10", "Writing firmware", 5},
          {Call::Fail, "1-10", "failed: the adapter stopped answering"},
          {Call::Pass, "1-3", "passed in 12.3 s"}},
         {"1-3: passed in 12.3 s +", "1-10: failed: the adapter stopped answering -"},
         "station: 2 units, 1 passed, 1 failed"},
        {"the next adapter on a port after a failure is a unit of its own",
         {{Call::Stage, "1-2", "Writing firmware", 50},
          {Call::Fail, "1-2", "failed: unplugged"},
          {Call::Stage, "1-2", "Checking"}},
         {"1-2: failed: unplugged -", "1-2: Checking"},
         "station: 1 unit, 0 passed, 1 failed, 1 unfinished"},
        {"a unit over before any stage still has its row",
         {{Call::Fail, "usb-sim-3", "failed: the firmware could not be read"}},
         {"usb-sim-3: failed: the firmware could not be read -"},
         "station: 1 unit, 0 passed, 1 failed"},
        {"a note is no row",
         {{Call::Note, "", "firmware in hand: v2.31"}},
         {},
         "station: 0 units, 0 passed, 0 failed"},
    };
    for (const Case& c : cases) {
        // Rows and tally build up over the calls, so each case needs a page of its own. All its
        // calls are fed before anything is compared: what counts is the final state, not the steps
        // between.
        StationPage page;
        Feed(page, c.calls);
        EXPECT_EQ(RowTexts(page), c.rows) << c.what;
        EXPECT_EQ(page.Tally().TallyLine(), c.tally) << c.what;
    }
}

TEST(StationPage, KeepsTheLatestNotesAndItsButtonSaysWhatItDoes) {
    StationPage page;
    // One note more than the page keeps: the oldest falls out and the other three stay, oldest
    // first.
    Feed(page, {{Call::Note, "", "firmware in hand: v2.31"},
                {Call::Note, "", "index fetched again: v2.31"},
                {Call::Note, "", "index fetched again: v2.32"},
                {Call::Note, "", "index fetched again: v2.33"}});
    EXPECT_EQ(std::vector<std::string>(page.Notes().begin(), page.Notes().end()),
              (std::vector<std::string>{"index fetched again: v2.31", "index fetched again: v2.32",
                                        "index fetched again: v2.33"}));
    EXPECT_STREQ(page.ButtonCaption(), "Stop");
    // The caption moves from "Stop" through "Stopping" to "Close". SetDone comes while the page is
    // still stopping, so this also shows that being done outweighs stopping.
    page.Stopping();
    EXPECT_TRUE(page.Tally().Stopping());
    EXPECT_STREQ(page.ButtonCaption(), "Stopping");
    page.SetDone();
    EXPECT_STREQ(page.ButtonCaption(), "Close");
}

TEST(StationPage, ShowsEveryUnitInFlightAndTheLatestFinishedThatFit) {
    // Ports a to f; b and e are in flight, the others over.
    StationPage page;
    // Every port gets its stage before one finishes, which fixes the row order as a to f. The
    // finishes then come in that same order, so the latest finished are also the lowest rows.
    for (const char* port : {"a", "b", "c", "d", "e", "f"}) page.UnitStage(port, "Checking", -1);
    for (const char* port : {"a", "c", "d", "f"}) page.UnitFinished(port, true, "passed in 1.0 s");
    struct Case {
        size_t room;
        std::string shown;
    };
    // Units in flight take the room first, the latest finished fill what is left, and the choice
    // is shown in row order. With room for 4, b and e take two places and d and f the others,
    // giving "bdef"; with room for 1, b is shown and e has to wait.
    const Case cases[] = {{10, "abcdef"}, {6, "abcdef"}, {4, "bdef"}, {3, "bef"},
                          {2, "be"},      {1, "b"},      {0, ""}};
    for (const Case& c : cases) {
        std::string shown;
        // Joining the ports into one string checks the choice of rows and their order in one
        // comparison.
        for (const StationRow* row : page.RowsShown(c.room)) shown += row->port;
        EXPECT_EQ(shown, c.shown) << "room " << c.room;
    }
    // The description makes the same choice as a room of 3, so b, e and f are read out, while its
    // tally still counts the finished units that did not fit.
    EXPECT_EQ(page.Description(3),
              "Station. b: Checking. e: Checking. f: passed in 1.0 s. station: 4 units, 4 passed, "
              "0 failed, 2 unfinished.");
}

// The drawn page: each text and bar with its colour and place.
TEST(StationPage, DrawsTheRowsInTheWizardsLook) {
    StationPage page;
    RecordingCanvas canvas;
    // Drawn first without a note or a unit: the line under the title then tells the user to plug
    // in adapters. In the second drawing the latest note stands in its place.
    DrawStationPage(canvas, page);
    std::vector<std::string> texts;
    for (const DrawOp& op : canvas.ops)
        if (op.kind == DrawOp::Text) texts.push_back(op.what);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Station", "Plug in the adapters: each is updated as it appears.",
                         "station: 0 units, 0 passed, 0 failed"}));
    // An assertion that ends the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(canvas.ops.empty());
    EXPECT_EQ(canvas.ops.front().kind, DrawOp::ResourcePicture);  // the wizard's background

    const std::string longCause(200, 'x');
    // One unit in flight, one passed and one failed, so a single drawing shows each row colour.
    // Port 1-4 had reached 10 % before it failed.
    Feed(page, {{Call::Note, "", "firmware in hand: v2.31"},
                {Call::Stage, "1-2", "Writing firmware", 25},
                {Call::Stage, "1-3", "Checking"},
                {Call::Stage, "1-4", "Writing firmware", 10},
                {Call::Pass, "1-3", "passed in 3.0 s"},
                {Call::Fail, "1-4", "failed: " + longCause}});
    // The canvas keeps adding to its list, so the first drawing must go before the second is
    // compared.
    canvas.ops.clear();
    DrawStationPage(canvas, page);
    struct Seen {
        std::string text;  // "[bar]" and "[track]" for the rectangles
        Rgb colour;
        bool operator==(const Seen& o) const {
            return text == o.text && colour.r == o.colour.r && colour.g == o.colour.g &&
                   colour.b == o.colour.b;
        }
    };
    std::vector<Seen> seen;
    int barWidth = 0, trackWidth = 0;
    for (const DrawOp& op : canvas.ops) {
        if (op.kind == DrawOp::Text) seen.push_back({op.what, op.colour});
        if (op.kind != DrawOp::Rect) continue;
        // Rectangles carry no name here, so their colour tells them apart: the bar's green part is
        // 220, the track's is 50.
        const bool track = op.colour.g != 220;
        seen.push_back({track ? "[track]" : "[bar]", op.colour});
        (track ? trackWidth : barWidth) = op.w;
    }
    const Rgb white{255, 255, 255}, blue{150, 200, 255}, green{0, 220, 0}, red{255, 110, 100};
    // The cut text is 8 characters of "failed: ", 71 of the cause and the ellipsis, which counts
    // as one character although UTF-8 needs three bytes for it.
    const std::string cut = "failed: " + std::string(71, 'x') + "\u2026";  // 80 characters
    // The order matters as well as the colours: the track comes before the bar, which would
    // otherwise be painted over. Rows that are over have neither bar nor percentage, so nothing is
    // left of the 10 % on port 1-4.
    const std::vector<Seen> expected = {
        {"Station", {180, 220, 255}},
        {"firmware in hand: v2.31", blue},
        {"1-2", white},
        {"Writing firmware", blue},
        {"[track]", {31, 50, 82}},
        {"[bar]", green},
        {"25 %", blue},
        {"1-3", white},
        {"passed in 3.0 s", green},
        {"1-4", white},
        {cut, red},
        {"station: 2 units, 1 passed, 1 failed, 1 unfinished", white}};
    EXPECT_EQ(seen, expected);
    // At 25 % the bar is a quarter of the track. Multiplying, rather than dividing the track by 4,
    // keeps integer rounding from hiding a width that is slightly off.
    EXPECT_EQ(barWidth * 4, trackWidth);
}

// How the record stands stays on the bottom bar under the tally: red when it cannot be written,
// and first in the page's description then, before any note can push it out.
TEST(StationPage, TheRecordsStandingStaysOnTheBottomBar) {
    const Rgb blue{150, 200, 255}, red{255, 110, 100};
    // The trouble flag decides two things: the colour on the bar, and whether the description puts
    // the standing right after the title or at its very end.
    struct Case {
        const char* text;
        bool trouble;
        Rgb colour;
        const char* description;
    } cases[] = {
        {"3 lines wait for the database", false, blue,
         "Station. a note. a note. a note. station: 0 units, 0 passed, 0 failed. 3 lines wait for "
         "the database."},
        {"station.csv cannot be written", true, red,
         "Station. station.csv cannot be written. a note. a note. a note. station: 0 units, 0 "
         "passed, 0 failed."},
        {"", false, blue, "Station. a note. a note. a note. station: 0 units, 0 passed, 0 failed."},
    };
    for (const Case& c : cases) {
        StationPage page;
        // Set first so that each case must replace it. The empty case shows that text and trouble
        // are both cleared, since its description has no trace of the earlier standing.
        page.RecordStatus("an earlier standing", true);
        page.RecordStatus(c.text, c.trouble);
        // One note more than the page keeps, so the descriptions hold three, and a standing stored
        // among the notes would have been pushed out.
        for (int k = 0; k < 4; ++k) page.StationNote("a note");
        RecordingCanvas canvas;
        DrawStationPage(canvas, page);
        std::vector<const DrawOp*> texts;
        for (const DrawOp& op : canvas.ops)
            if (op.kind == DrawOp::Text) texts.push_back(&op);
        ASSERT_GE(texts.size(), 2u);
        // The standing is drawn after the tally, so it is the last text; with an empty standing
        // the tally itself is last.
        const DrawOp& last = *texts.back();
        if (*c.text) {
            EXPECT_EQ(last.what, c.text);
            EXPECT_TRUE(last.colour.r == c.colour.r && last.colour.g == c.colour.g &&
                        last.colour.b == c.colour.b)
                << c.text;
            EXPECT_GT(last.y, 401);  // on the bar
        } else {
            EXPECT_EQ(last.what, "station: 0 units, 0 passed, 0 failed");
        }
        EXPECT_EQ(page.Description(3), c.description);
    }
}

}  // namespace
}  // namespace mira::test
