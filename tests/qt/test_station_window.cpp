// The station page of the real dialog, offscreen: opened from the engineering panel and from the
// production edition's welcome page, its rows and outcomes, Stop, and back to the wizard.
#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim_rack.h"
#include "sim/virtual_clock.h"
#include "tests/fixture.h"
#include "tests/qt/dialog_rig.h"

namespace mira {
namespace {

using qtrig::CountNear;
using qtrig::DialogRig;
using qtrig::NoticeCloser;
using qtrig::WaitUntil;

constexpr int kWaitMs = 5000;  // real time; every wait below ends long before unless broken

// A station that plays a script: each tick runs the next step's observer calls. Before its last
// step it holds (held set) until stopped, then plays on (the units in flight finish) and is done.
class ScriptedStation : public StationDriver {
  public:
    using Step = std::function<void(StationObserver&)>;
    ScriptedStation(StationObserver& o, std::vector<Step> steps, std::string startError,
                    bool* stopped, bool* held)
        : observer_(o),
          steps_(std::move(steps)),
          startError_(std::move(startError)),
          stopped_(stopped),
          held_(held) {}

    bool Start(std::string& error) override {
        error = startError_;
        if (!error.empty()) return false;
        observer_.StationNote("firmware in hand: v2.31");
        return true;
    }
    void Tick() override {
        *held_ = next_ + 1 == steps_.size() && !*stopped_;
        if (!*held_ && next_ < steps_.size()) steps_[next_++](observer_);
    }
    void RequestStop() override { *stopped_ = true; }
    bool Done() const override { return *stopped_ && next_ == steps_.size(); }
    void Input(const std::string& line) override { inputs.push_back(line); }
    std::vector<std::string> inputs;

  private:
    StationObserver& observer_;
    std::vector<Step> steps_;
    std::string startError_;
    bool* stopped_;
    bool* held_;
    size_t next_ = 0;
};

// Three units at once: the second fails, the third is still writing until Stop is pressed.
std::vector<ScriptedStation::Step> ThreeUnits() {
    using O = StationObserver;
    return {
        [](O& o) {
            o.UnitStage("1-1", "Writing firmware", 30);
            o.UnitStage("1-2", "Writing firmware", 10);
            o.UnitStage("1-3", "Switching the adapter to its update mode", -1);
        },
        [](O& o) { o.UnitFinished("1-2", false, "failed: the adapter stopped answering"); },
        [](O& o) {
            o.UnitStage("1-1", "Checking", -1);
            o.UnitStage("1-3", "Writing firmware", 60);
        },
        [](O& o) { o.UnitFinished("1-1", true, "passed in 12.3 s"); },
        [](O& o) { o.UnitFinished("1-3", true, "passed in 14.0 s"); },
    };
}

class StationWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(rig.error(), "");
        rig.dialog().SetStationFactory([this](StationObserver& o) {
            return std::make_unique<ScriptedStation>(o, ThreeUnits(), startError, &stopped, &held);
        });
    }

    // A real station's adapters (made by the test that uses them): gone after the dialog, whose
    // station may still run them.
    std::vector<std::unique_ptr<VirtualClock>> clocks;
    std::unique_ptr<SimRack> rack;
    DialogRig rig{MIRA_BINARY_DIR "/meta", MIRA_SOURCE_DIR "/res/demo"};
    NoticeCloser notices;
    std::string startError;
    bool stopped = false;
    bool held = false;
};

std::vector<std::string> Shown(const StationPage& page) {
    std::vector<std::string> out;
    for (const StationRow& row : page.Rows()) out.push_back(row.port + ": " + RowStatus(row));
    return out;
}

TEST_F(StationWindow, EachUnitHasItsRowAndStopLetsTheUnitsInFlightFinish) {
    MainDialog& dialog = rig.dialog();
    dialog.SetProgramPath("/opt/tools_MP/mira-updater");  // ZERivo: its welcome page offers it
    rig.Plug("loader");
    rig.Start();
    ASSERT_TRUE(
        WaitUntil([&] { return dialog.pageAction(PageAction::Station)->isVisible(); }, kWaitMs));
    ASSERT_TRUE(dialog.TimerRunning());
    const bool startShown = dialog.mainButton()->isVisible();
    EXPECT_EQ(dialog.pageAction(PageAction::Station)->accessibleName(), QStringLiteral("Station"));

    const char* shots = std::getenv("MIRA_SCREENSHOT_DIR");  // for a person to look at
    if (shots) dialog.grab().save(QString::fromUtf8(shots) + QStringLiteral("/station-action.png"));
    QTest::mouseClick(dialog.pageAction(PageAction::Station), Qt::LeftButton);
    ASSERT_NE(dialog.stationPage(), nullptr);
    // The wizard rests: no polling, none of its controls.
    EXPECT_FALSE(dialog.TimerRunning());
    EXPECT_FALSE(dialog.mainButton()->isVisible());
    EXPECT_FALSE(dialog.pageAction(PageAction::Station)->isVisible());
    QPushButton* button = dialog.stationButton();
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->hasFocus());

    ASSERT_TRUE(WaitUntil([&] { return held; }, kWaitMs));
    const StationPage& page = *dialog.stationPage();
    EXPECT_EQ(Shown(page), (std::vector<std::string>{"1-1: passed in 12.3 s",
                                                     "1-2: failed: the adapter stopped answering",
                                                     "1-3: Writing firmware 60 %"}));
    // A screen reader hears the page once it is painted.
    EXPECT_TRUE(
        WaitUntil([&] { return dialog.accessibleDescription().endsWith("unfinished."); }, kWaitMs));
    EXPECT_EQ(dialog.accessibleDescription().toStdString(),
              "Station. firmware in hand: v2.31. 1-1: passed in 12.3 s. 1-2: failed: the adapter "
              "stopped answering. 1-3: Writing firmware 60 %. station: 2 units, 1 passed, 1 "
              "failed, 1 unfinished.");
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Stop"));
    // The rows in their colours: green for the pass (first row), red for the failure (second).
    const QImage& image = dialog.qtCanvas().image();
    EXPECT_GT(CountNear(image, QRect(130, 118, 200, 18), QColor(0, 220, 0), 40), 20);
    EXPECT_GT(CountNear(image, QRect(130, 142, 250, 18), QColor(255, 110, 100), 40), 20);
    // The third row's bar: 60 % of it filled.
    EXPECT_GT(CountNear(image, QRect(440, 166, 72, 12), QColor(0, 220, 0), 10), 60);
    EXPECT_EQ(CountNear(image, QRect(512, 173, 48, 1), QColor(0, 220, 0), 10), 0);
    if (shots) dialog.grab().save(QString::fromUtf8(shots) + QStringLiteral("/station-page.png"));

    // Space on the focused button: Stop. The third unit finishes, then the button closes.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(WaitUntil([&] { return page.Done(); }, kWaitMs));
    EXPECT_TRUE(
        WaitUntil([&] { return button->accessibleName() == QStringLiteral("Close"); }, kWaitMs));
    EXPECT_EQ(page.Tally().TallyLine(), "station: 3 units, 2 passed, 1 failed");
    // The close box, like the button, closes the page once the station is over.
    dialog.close();
    EXPECT_EQ(dialog.stationPage(), nullptr);
    EXPECT_FALSE(rig.finished());
    EXPECT_TRUE(dialog.TimerRunning());
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(
        WaitUntil([&] { return dialog.pageAction(PageAction::Station)->isVisible(); }, kWaitMs));
    EXPECT_EQ(dialog.mainButton()->isVisible(), startShown);
}

// The engineering panel's entry opens it on any edition; a station that cannot start says why
// and the wizard goes on.
TEST_F(StationWindow, ThePanelOpensItAndAStationThatCannotStartSaysWhy) {
    MainDialog& dialog = rig.dialog();
    rig.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.wizard().firmwareInHand.verdict != FirmwareVerdict::NotFetched; },
        kWaitMs));
    EXPECT_FALSE(dialog.pageAction(PageAction::Station)->isVisible());
    QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QPushButton* entry = nullptr;
    for (QPushButton* b : dialog.engineeringPanel()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Station")) entry = b;
    ASSERT_NE(entry, nullptr);

    startError = "station.csv cannot be written: make the working folder writable";
    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_EQ(dialog.stationPage(), nullptr);
    EXPECT_TRUE(dialog.TimerRunning());
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0], "Station: " + startError);

    startError.clear();
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_NE(dialog.stationPage(), nullptr);
    EXPECT_FALSE(dialog.engineeringPanel()->isVisible());
    // Escape while it runs is Stop, not the wizard's close request.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(WaitUntil([&] { return dialog.stationPage()->Done(); }, kWaitMs));
    QTest::mouseClick(dialog.stationButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.stationPage(), nullptr);
    EXPECT_FALSE(rig.finished());
}

// A real station on three simulated adapters, each on a virtual clock of its own: every unit's
// row ends passed, station.csv has its line, and Stop closes the page once the station is over.
TEST_F(StationWindow, ARealStationUpdatesThreeSimulatedAdapters) {
    for (int k = 0; k < 3; ++k) clocks.push_back(std::make_unique<VirtualClock>());
    rack = std::make_unique<SimRack>(
        3, [this](size_t k) -> Clock& { return *clocks[k]; }, "loader");
    MainDialog& dialog = rig.dialog();
    dialog.SetStationFactory([this](StationObserver& o) {
        StationSetup setup;
        setup.clock = &rig.clock;
        setup.bus = rack.get();
        setup.firmwareFile = MIRA_SOURCE_DIR "/res/demo/mira_v231.hex";
        setup.unitClock = [this](const std::string& port) -> Clock& {
            for (size_t k = 0; k < rack->size(); ++k)
                if (SimRack::PortOf(k) == port) return *clocks[k];
            return rig.clock;
        };
        return MakeStationDriver(std::move(setup), o);
    });
    rig.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.wizard().firmwareInHand.verdict != FirmwareVerdict::NotFetched; },
        kWaitMs));
    rig.wizard().OnPageAction(PageAction::Station);  // as the panel's entry does
    ASSERT_NE(dialog.stationPage(), nullptr);
    const StationPage& page = *dialog.stationPage();
    ASSERT_TRUE(
        WaitUntil([&] { return page.Tally().Passed() + page.Tally().Failed() == 3; }, 30000));
    std::vector<std::string> ports;
    for (const StationRow& row : page.Rows()) {
        EXPECT_TRUE(row.over && row.passed) << row.port << ": " << RowStatus(row);
        EXPECT_EQ(RowStatus(row).rfind("passed in ", 0), 0u) << RowStatus(row);
        ports.push_back(row.port);
    }
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"sim-1", "sim-2", "sim-3"}));
    const std::string csv = test::ReadFile(rig.workDir() / "station.csv");
    size_t passedLines = 0;
    for (size_t at = 0; (at = csv.find(",passed,", at)) != std::string::npos; ++at) ++passedLines;
    EXPECT_EQ(passedLines, 3u) << csv;
    EXPECT_FALSE(page.Done());  // a station runs until stopped

    QTest::mouseClick(dialog.stationButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return page.Done(); }, kWaitMs));
    QTest::mouseClick(dialog.stationButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.stationPage(), nullptr);
    EXPECT_TRUE(dialog.TimerRunning());
}

// The operator at the page: a scanner types a line and Enter (the line goes to the station, the
// page shows it while it is typed, Space inside it is no Stop); Enter on a held port's row
// releases it; Space on the button is still Stop.
TEST_F(StationWindow, AScannedLineAndEnterOnAHeldRowReachTheStation) {
    MainDialog& dialog = rig.dialog();
    ScriptedStation* station = nullptr;
    dialog.SetStationFactory([&](StationObserver& o) {
        using O = StationObserver;
        std::vector<ScriptedStation::Step> steps = {
            [](O& o) {
                o.UnitStage("1-1", "Writing firmware", 30);
                o.PortHeld("1-2", true, "Held: its last 3 units failed");
            },
            [](O& o) { o.UnitFinished("1-1", true, "passed in 12.3 s"); },
        };
        auto made = std::make_unique<ScriptedStation>(o, std::move(steps), "", &stopped, &held);
        station = made.get();
        return made;
    });
    rig.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.wizard().firmwareInHand.verdict != FirmwareVerdict::NotFetched; },
        kWaitMs));
    rig.wizard().OnPageAction(PageAction::Station);
    ASSERT_NE(dialog.stationPage(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return held; }, kWaitMs));
    QPushButton* button = dialog.stationButton();
    ASSERT_TRUE(button->hasFocus());

    QTest::keyClicks(button, QStringLiteral("SN 0042"));
    EXPECT_EQ(dialog.stationPage()->Typed(), "SN 0042");
    EXPECT_TRUE(WaitUntil(
        [&] {
            return dialog.accessibleDescription().contains(QStringLiteral("Scanned: SN 0042."));
        },
        kWaitMs));
    const char* shots = std::getenv("MIRA_SCREENSHOT_DIR");
    if (shots) dialog.grab().save(QString::fromUtf8(shots) + QStringLiteral("/station-scan.png"));
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(station->inputs, std::vector<std::string>{"SN 0042"});
    EXPECT_FALSE(stopped);

    // The held row: Up from no selection reaches the last row, Enter releases its port.
    QTest::keyClick(button, Qt::Key_Up);
    ASSERT_NE(dialog.stationPage()->Selected(), nullptr);
    EXPECT_TRUE(dialog.stationPage()->Selected()->held);
    WaitUntil([] { return false; }, 100);
    // The held row in amber on its lighter band.
    const QImage& image = dialog.qtCanvas().image();
    const int rowTop = static_cast<int>(kStationListTop + kStationRowHeight);
    EXPECT_GT(CountNear(image, QRect(130, rowTop, 250, 18), QColor(255, 196, 92), 40), 20);
    EXPECT_GT(CountNear(image, QRect(8, rowTop - 2, 100, 4), QColor(41, 64, 95), 4), 100);
    if (shots) dialog.grab().save(QString::fromUtf8(shots) + QStringLiteral("/station-held.png"));
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(station->inputs, (std::vector<std::string>{"SN 0042", "release 1-2"}));
    EXPECT_FALSE(stopped);

    QTest::keyClick(button, Qt::Key_Space);  // nothing typed: the button's, Stop
    EXPECT_TRUE(stopped);
}

// START right after the station page: the station has updated and restarted the adapter the
// wizard had found, so the wizard looks again instead of offering START on its old handle.
TEST_F(StationWindow, StartRightAfterTheStationPageWritesTheAdapter) {
    MainDialog& dialog = rig.dialog();
    rig.Plug("loader");
    dialog.SetStationFactory([this](StationObserver& o) {
        StationSetup setup;
        setup.clock = &rig.clock;
        setup.bus = &rig.bus;
        setup.count = 1;
        setup.firmwareFile = MIRA_SOURCE_DIR "/res/demo/mira_v231.hex";
        return MakeStationDriver(std::move(setup), o);
    });
    rig.Start();
    ASSERT_TRUE(WaitUntil([&] { return dialog.mainButton()->isVisible(); }, kWaitMs));
    EXPECT_FALSE(dialog.TimerRunning());  // START waits for the user
    rig.wizard().OnPageAction(PageAction::Station);
    ASSERT_NE(dialog.stationPage(), nullptr);
    const StationPage& page = *dialog.stationPage();
    ASSERT_TRUE(WaitUntil([&] { return page.Done(); }, 30000));
    ASSERT_EQ(page.Tally().Passed(), 1u) << page.Description(kStationRowsShown);

    QTest::mouseClick(dialog.stationButton(), Qt::LeftButton);  // Close
    ASSERT_EQ(dialog.stationPage(), nullptr);
    // START comes back only once the polling has found the adapter again.
    EXPECT_FALSE(dialog.mainButton()->isVisible());
    EXPECT_TRUE(dialog.TimerRunning());
    ASSERT_TRUE(WaitUntil([&] { return dialog.mainButton()->isVisible(); }, kWaitMs));
    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return rig.wizard().page() == Page::Complete(); }, 30000))
        << rig.wizard().PageDescription();
    EXPECT_EQ(notices.notices, std::vector<std::string>{});
}

}  // namespace
}  // namespace mira
