// The station page's host, as both windows use it: opening over the resting wizard, ticks, Stop
// and Close, which events the open page takes, and the operator's keys (a scanner's line, Enter on
// a held port's row).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/recording_window.h"
#include "station/station_host.h"
#include "updater/wizard_events.h"

namespace mira::test {
namespace {

// The window as the host drives it: its calls in order, and the state they leave.
class FakeStationWindow : public StationWindow {
  public:
    int WizardTimerMs() override { return timerMs; }
    void StopWizardTimer() override {
        calls.push_back("stop wizard timer");
        timerMs = 0;
    }
    void StartWizardTimer(int periodMs) override {
        calls.push_back("start wizard timer " + std::to_string(periodMs));
        timerMs = periodMs;
    }
    WizardAtRest WizardControlsShown() override { return shown; }
    void HideWizardControls() override {
        calls.push_back("hide wizard controls");
        shown = {};
    }
    void ShowWizardControls(const WizardAtRest& s) override {
        calls.push_back("show wizard controls");
        shown = s;
    }
    void ShowStationButton(bool s) override {
        calls.push_back(s ? "show station button" : "hide station button");
    }
    void StartStationTicks(int periodMs) override {
        calls.push_back("start ticks " + std::to_string(periodMs));
    }
    void StopStationTicks() override { calls.push_back("stop ticks"); }
    void ShowStationError(const std::string& text) override { calls.push_back("box " + text); }
    void StationPageChanged(bool whole) override { calls.push_back(whole ? "paint all" : "paint"); }

    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    int timerMs = 300;
    WizardAtRest shown;
    std::vector<std::string> calls;
};

// A station whose observer calls the test makes; it notes what the host asks of it.
class FakeStation : public StationDriver {
  public:
    FakeStation(StationObserver& o, std::vector<std::string>& log, std::string startError,
                const FakeStationWindow& window)
        : observer(o), log_(log), startError_(std::move(startError)), window_(window) {}
    bool Start(std::string& error) override {
        log_.push_back("start with the wizard's timer at " + std::to_string(window_.timerMs));
        error = startError_;
        return error.empty();
    }
    void Tick() override {
        log_.push_back("tick");
        if (onTick) onTick();
    }
    void RequestStop() override {
        log_.push_back("stop");
        stopped = true;
    }
    bool Done() const override { return stopped; }
    void Input(const std::string& line) override { log_.push_back("input " + line); }

    StationObserver& observer;
    bool stopped = false;
    std::function<void()> onTick;  // the window's events dispatched inside the Tick

  private:
    std::vector<std::string>& log_;
    std::string startError_;
    const FakeStationWindow& window_;
};

// The wizard: only told when the page covers it and when it is back.
class FakeWizard : public WizardEvents {
  public:
    void OnTimer() override {}
    void OnPaint() override {}
    void OnWizardButton() override {}
    void OnLButtonDown(int, int) override {}
    void OnExitSizeMove() override {}
    void OnPageAction(PageAction) override {}
    void OnBye() override {}
    void OnEngineeringCommand(int) override {}
    void OnStationPage(bool open) override { told.push_back(open ? "covered" : "back"); }
    std::string PageDescription() override { return {}; }
    const char* MainButtonCaption() override { return ""; }
    std::string StageText() override { return {}; }
    void OnErrorNotice() override {}
    std::string AdviceUnderNotice(bool) const override { return {}; }
    std::vector<std::string> told;
};

class StationHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.shown.mainButton = true;
        window.shown.actions.station = true;
        host.SetEvents(&wizard);
        host.SetFactory([this](StationObserver& o) {
            auto s = std::make_unique<FakeStation>(o, station, startError, window);
            last = s.get();
            return s;
        });
    }

    // Every event the open page takes, asked once: which ones it took.
    std::vector<bool> EventsTaken() {
        RecordingCanvas canvas;
        return {host.Paint(canvas), host.WizardTimer(), host.Pointer(20, 30),
                host.Key(StationKey::Text, "x"), host.CloseRequest()};
    }

    FakeStationWindow window;
    FakeWizard wizard;
    StationHost host{window};
    std::vector<std::string> station;
    std::string startError;
    FakeStation* last = nullptr;
};

TEST_F(StationHostTest, OpensOverTheRestingWizardStopsThenClosesGivingItsPageBack) {
    EXPECT_EQ(EventsTaken(), (std::vector<bool>{false, false, false, false, false}));
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(host.IsOpen());
    // The wizard's polling stopped before the station took the adapters.
    EXPECT_EQ(station, std::vector<std::string>{"start with the wizard's timer at 0"});
    EXPECT_EQ(window.Take(),
              (std::vector<std::string>{"stop wizard timer", "hide wizard controls",
                                        "show station button", "start ticks 200", "paint all"}));
    EXPECT_EQ(wizard.told, std::vector<std::string>{"covered"});
    EXPECT_TRUE(host.Open());  // a second open keeps the one page
    EXPECT_EQ(station.size(), 1u);

    host.Tick();
    EXPECT_EQ(window.Take(), std::vector<std::string>{"paint"});
    EXPECT_STREQ(host.ButtonCaption(), "Stop");
    // The open page takes paint, pointer, keys; the close request is Stop, and it is asked once.
    station.clear();
    EXPECT_EQ(EventsTaken(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_STREQ(host.ButtonCaption(), "Stopping");
    host.ButtonPressed();
    EXPECT_EQ(station, std::vector<std::string>{"stop"});
    host.Tick();
    EXPECT_STREQ(host.ButtonCaption(), "Close");
    window.Take();

    host.ButtonPressed();  // Close
    EXPECT_FALSE(host.IsOpen());
    EXPECT_EQ(window.Take(),
              (std::vector<std::string>{"stop ticks", "hide station button", "show wizard controls",
                                        "start wizard timer 300", "paint all"}));
    EXPECT_TRUE(window.shown.mainButton);
    EXPECT_TRUE(window.shown.actions.station);
    EXPECT_EQ(wizard.told, (std::vector<std::string>{"covered", "back"}));
    EXPECT_EQ(EventsTaken(), (std::vector<bool>{false, false, false, false, false}));
    host.Tick();  // a late tick of the stopped timer
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(StationHostTest, AStationThatCannotStartSaysWhyAndTheWizardGoesOn) {
    startError = "station.csv cannot be written: make the working folder writable";
    EXPECT_TRUE(host.Open());
    EXPECT_FALSE(host.IsOpen());
    EXPECT_EQ(window.Take(), (std::vector<std::string>{"stop wizard timer", "box " + startError,
                                                       "start wizard timer 300"}));
    EXPECT_TRUE(wizard.told.empty());
    EXPECT_TRUE(window.shown.mainButton);

    StationHost none(window);  // a window without a station
    EXPECT_FALSE(none.Open());
}

// The operator's keys: one row per sequence of keys, what reached the station and which keys the
// page took (a key it did not take presses the focused button).
TEST_F(StationHostTest, AScannedLineGoesToTheStationAndEnterOnAHeldRowReleasesIt) {
    struct Press {
        StationKey key;
        std::string text;
    };
    struct Case {
        const char* what;
        std::vector<Press> keys;
        std::vector<std::string> inputs;
        std::vector<bool> taken;
    };
    using K = StationKey;
    const Case cases[] = {
        {"a scanner's line and Enter",
         {{K::Text, "SN-"}, {K::Text, "0042"}, {K::Enter, {}}},
         {"SN-0042"},
         {true, true, true}},
        {"a space inside the line is typed, alone it is the button's",
         {{K::Text, " "}, {K::Text, "A"}, {K::Text, " "}, {K::Text, "B"}, {K::Enter, {}}},
         {"A B"},
         {false, true, true, true, true}},
        {"backspace takes a whole character back",
         {{K::Text, "Z\u00e9"}, {K::Backspace, {}}, {K::Enter, {}}, {K::Backspace, {}}},
         {"Z"},
         {true, true, true, false}},
        {"control characters are not typed", {{K::Text, "\r"}, {K::Enter, {}}}, {}, {false, false}},
        {"Enter on the held row",
         {{K::Down, {}}, {K::Down, {}}, {K::Enter, {}}},
         {"release 1-2"},
         {true, true, true}},
        {"Enter on a row that is not held is the button's",
         {{K::Down, {}}, {K::Enter, {}}},
         {},
         {true, false}},
        {"Up from none selects the last row, the held one",
         {{K::Up, {}}, {K::Enter, {}}},
         {"release 1-2"},
         {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStationWindow w;
        StationHost h(w);
        FakeStation* s = nullptr;
        std::vector<std::string> log;
        h.SetFactory([&](StationObserver& o) {
            auto made = std::make_unique<FakeStation>(o, log, "", w);
            s = made.get();
            return made;
        });
        ASSERT_TRUE(h.Open());
        s->observer.UnitFinished("1-1", true, "passed in 12.3 s");
        s->observer.PortHeld("1-2", true, "Held: its last 3 units failed");
        log.clear();
        std::vector<bool> taken;
        for (const Press& p : c.keys) taken.push_back(h.Key(p.key, p.text));
        std::vector<std::string> inputs;
        for (const std::string& l : log)
            if (l.rfind("input ", 0) == 0) inputs.push_back(l.substr(6));
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(h.page()->Typed(), "");
    }
}

// A download inside the station's Tick dispatches the window's events: the scanner's Enter then
// waits for the Tick to end instead of entering the station inside it, and is not lost.
TEST_F(StationHostTest, AnEnterInsideTheStationsTickActsOnceItIsOver) {
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(host.Key(StationKey::Text, "SN-9"));
    station.clear();
    last->onTick = [this] {
        EXPECT_TRUE(host.Key(StationKey::Enter));
        host.Tick();  // a nested tick does not enter the station either
    };
    host.Tick();
    EXPECT_EQ(station, (std::vector<std::string>{"tick", "input SN-9"}));
    EXPECT_EQ(host.page()->Typed(), "");
}

TEST_F(StationHostTest, AClickSelectsTheRowUnderItAndTheHeldRowLeavesWhenReleased) {
    ASSERT_TRUE(host.Open());
    last->observer.UnitStage("1-1", "Writing firmware", 40);
    last->observer.PortHeld("1-2", true, "Held: its last 3 units failed");
    const StationPage& page = *host.page();
    EXPECT_EQ(page.Tally().InFlight(), 1u);  // a held port is no unit
    EXPECT_TRUE(host.Pointer(300, static_cast<int>(kStationListTop + kStationRowHeight + 5)));
    ASSERT_NE(page.Selected(), nullptr);
    EXPECT_EQ(page.Selected()->port, "1-2");
    EXPECT_NE(host.Description().find("Selected: 1-2."), std::string::npos) << host.Description();
    EXPECT_TRUE(host.Key(StationKey::Enter));
    EXPECT_EQ(station.back(), "input release 1-2");
    // The station answers the release: the row goes, and with it the selection.
    last->observer.PortHeld("1-2", false, "Released");
    EXPECT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Selected(), nullptr);
    EXPECT_TRUE(host.Pointer(300, 400));  // below the rows: none
    EXPECT_EQ(page.Selected(), nullptr);
}

}  // namespace
}  // namespace mira::test
