// A port whose last K units failed is held until the operator releases it, also across a restart
// of the station; a simulated adapter that has finished comes back as the next unit on its port.
#include <gtest/gtest.h>

#include "station/station_units.h"
#include "tests/station_fixture.h"

namespace mira::test {
namespace {

constexpr uint64_t kComebackMs = UnitTracker::kUnpluggedAfterMs + 300;

class StationHoldTest : public StationTest {
  protected:
    // One adapter that always fails; each finished one comes back as the next unit.
    void MakeFailing(size_t holdAfter, std::vector<std::string> released = {}) {
        station_.reset();
        rack_.reset();
        clocks_.clear();
        recorder_ = Recorder();
        Make(1, 0, "loader", [&](StationSetup& setup) {
            setup.holdAfter = holdAfter;
            setup.released = released;
            setup.unitFinished = [this](const std::string& port) {
                rack_->ComeBackLater(rack_->IndexOf(port), clock_, kComebackMs);
            };
        });
        ASSERT_TRUE(rack_->ApplyFault(0, "wrong-final-sum"));
    }
    // Ticks for ms of the station's clock.
    void Idle(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 100) {
            station_->Tick();
            clock_.Advance(100);
        }
    }
    bool Noted(const std::string& text) const {
        return std::find(recorder_.notes.begin(), recorder_.notes.end(), text) !=
               recorder_.notes.end();
    }
};

TEST_F(StationHoldTest, APortIsHeldAfterKFailuresUntilReleasedAndAgainAfterKMore) {
    MakeFailing(2);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 1; }));
    EXPECT_FALSE(station_->Held("sim-1"));
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 2; }));
    EXPECT_TRUE(station_->Held("sim-1"));
    EXPECT_TRUE(
        Noted("port sim-1 is held: its last 2 units failed; no unit starts on it until it "
              "is released (Enter on its row, --release sim-1, or a line \"release "
              "sim-1\")"));
    // The next adapter comes on the port, and is left alone.
    Idle(3 * kComebackMs);
    EXPECT_EQ(recorder_.finished.size(), 2u);
    EXPECT_EQ(station_->Tally().InFlight(), 0u);

    station_->Input("release sim-1");
    EXPECT_FALSE(station_->Held("sim-1"));
    EXPECT_TRUE(Noted("port sim-1 released: units start on it again"));
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 3; }));
    EXPECT_FALSE(station_->Held("sim-1"));  // one failure since the release
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 4; }));
    EXPECT_TRUE(station_->Held("sim-1"));
    for (const Finished& f : recorder_.finished) EXPECT_FALSE(f.passed);
    EXPECT_EQ(ReadCsvRows(ReadFile(workDir_ / "station.csv")).size(), 5u);  // failures stay
    station_->RequestStop();
    ASSERT_TRUE(RunToEnd());
}

// The record of the run before holds the port from the start, unless the station starts with
// the port released.
TEST_F(StationHoldTest, AnEarlierRunsFailuresHoldThePortFromTheStart) {
    MakeFailing(1);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 1; }));
    station_->RequestStop();
    ASSERT_TRUE(RunToEnd());

    MakeFailing(1);
    ASSERT_TRUE(station_->Start(error)) << error;
    Idle(1000);
    EXPECT_TRUE(station_->Held("sim-1"));
    EXPECT_EQ(station_->Tally().InFlight(), 0u);
    EXPECT_EQ(rack_->model(0).writeCount(), 0);
    station_->RequestStop();
    ASSERT_TRUE(RunToEnd());

    MakeFailing(1, {"sim-1"});
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 1; }));
    EXPECT_TRUE(station_->Held("sim-1"));
    station_->RequestStop();
    ASSERT_TRUE(RunToEnd());
}

}  // namespace
}  // namespace mira::test
