// The station's index refresh, its count, its stop, its exit code and its tally.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "station/station_schedule.h"

namespace mira::test {
namespace {

// Checks when the index is due for another fetch, and how a tally of started and finished units
// decides how many more may start, when the station is done, and its exit code and closing line.
// Each tally test steps a fresh StationTally through UnitStarted, UnitFinished and RequestStop and
// reads the answers in between, so the order of calls is part of what is checked. Times are plain
// milliseconds handed in as arguments.
constexpr uint64_t kMinute = 60 * 1000;

TEST(StationSchedule, TheIndexIsFetchedAgainAtMostEveryTenMinutes) {
    struct Case {
        std::optional<uint64_t> lastTry;
        uint64_t now;
        bool due;
    } cases[] = {
        {std::nullopt, 0, true},  // never tried: before the first unit
        {0, 0, false},
        {0, 9 * kMinute, false},
        {0, 10 * kMinute - 1, false},
        {0, 10 * kMinute, true},
        {3 * kMinute, 12 * kMinute, false},
        {3 * kMinute, 13 * kMinute, true},
        {3 * kMinute, 600 * kMinute, true},
    };
    // The gap runs from the last try, not from zero, and its end is inclusive: 599999 ms after a
    // try is too early, 600000 ms is due. A try at minute 3 is 9 minutes old at minute 12 and 10
    // at minute 13.
    for (const Case& c : cases)
        EXPECT_EQ(StationIndexDue(c.lastTry, c.now), c.due)
            << (c.lastTry ? std::to_string(*c.lastTry) : "never") << " " << c.now;
}

TEST(StationSchedule, ACountBoundsTheStartsAndEndsTheStation) {
    StationTally tally(3);
    EXPECT_EQ(tally.StartsAllowed(), 3u);
    for (int i = 0; i < 2; ++i) tally.UnitStarted();
    EXPECT_EQ(tally.StartsAllowed(), 1u);  // units in flight hold their places
    tally.UnitFinished(true);
    EXPECT_EQ(tally.StartsAllowed(), 1u);  // and so do finished ones
    tally.UnitStarted();
    // Three starts use up the count of 3, although only one unit has finished.
    EXPECT_EQ(tally.StartsAllowed(), 0u);
    EXPECT_FALSE(tally.Done());
    tally.UnitFinished(false);
    EXPECT_FALSE(tally.Done());
    tally.UnitFinished(true);
    EXPECT_TRUE(tally.Done());  // passed and failed both count
    EXPECT_EQ(tally.StartsAllowed(), 0u);
    EXPECT_EQ(tally.ExitCode(), 1);
    EXPECT_EQ(tally.TallyLine(), "station: 3 units, 2 passed, 1 failed");
}

TEST(StationSchedule, WithoutACountItRunsUntilStoppedAndTheRunsInFlightFinish) {
    StationTally tally;
    // SIZE_MAX means no limit; starts do not reduce it.
    EXPECT_EQ(tally.StartsAllowed(), SIZE_MAX);
    for (int i = 0; i < 5; ++i) tally.UnitStarted();
    for (int i = 0; i < 3; ++i) tally.UnitFinished(true);
    EXPECT_FALSE(tally.Done());
    EXPECT_EQ(tally.StartsAllowed(), SIZE_MAX);

    // The stop ends new starts at once, but Done() waits for the 5 - 3 = 2 units still running.
    tally.RequestStop();
    EXPECT_TRUE(tally.Stopping());
    EXPECT_EQ(tally.StartsAllowed(), 0u);
    EXPECT_FALSE(tally.Done());  // two still in flight
    EXPECT_EQ(tally.TallyLine(), "station: 3 units, 3 passed, 0 failed, 2 unfinished");
    tally.UnitFinished(true);
    EXPECT_FALSE(tally.Done());
    tally.UnitFinished(true);
    EXPECT_TRUE(tally.Done());
    EXPECT_EQ(tally.ExitCode(), 0);
    EXPECT_EQ(tally.TallyLine(), "station: 5 units, 5 passed, 0 failed");
}

TEST(StationSchedule, AStopBeforeTheCountEndsItToo) {
    StationTally tally(10);
    tally.UnitStarted();
    tally.RequestStop();
    EXPECT_EQ(tally.StartsAllowed(), 0u);
    EXPECT_FALSE(tally.Done());
    tally.UnitFinished(false);
    EXPECT_TRUE(tally.Done());
    EXPECT_EQ(tally.ExitCode(), 1);
    // The line counts finished units, not the 10 planned, and one takes the singular.
    EXPECT_EQ(tally.TallyLine(), "station: 1 unit, 0 passed, 1 failed");
}

TEST(StationSchedule, StoppedBeforeAnyUnit) {
    StationTally tally;
    // Without a count, an idle station is not done; it takes the stop to end it.
    EXPECT_FALSE(tally.Done());
    tally.RequestStop();
    EXPECT_TRUE(tally.Done());
    EXPECT_EQ(tally.ExitCode(), 0);  // no unit failed
    EXPECT_EQ(tally.TallyLine(), "station: 0 units, 0 passed, 0 failed");
}

}  // namespace
}  // namespace mira::test
