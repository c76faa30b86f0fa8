// The simulated run's time: a clock N times as fast as another, and the option that asks for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "sim/scaled_clock.h"
#include "sim/virtual_clock.h"

namespace mira::test {
namespace {

TEST(ScaledClock, ItsTimeAndItsSleepsAreInProportion) {
    struct Case {
        uint32_t speed;
        uint64_t otherMoves;  // what the other clock moves before it is read
        uint64_t reads;       // then what the scaled clock's time has moved
        uint32_t sleep;       // a sleep on the scaled clock...
        uint64_t sleeps;      // ...and what the other clock sleeps for it
    };
    const Case cases[] = {
        {1, 37, 37, 25, 25},   // speed 1: the other clock itself
        {10, 50, 500, 25, 3},  // a sleep rounds up: 2.5 ms is 3
        {10, 0, 0, 10, 1},     // whole milliseconds stay whole
        {10, 1, 10, 1, 1},     // a short sleep still yields
        {100, 3, 300, 0, 0},   // no sleep is no sleep
        {100, 80, 8000, 5000, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", sleep " << c.sleep);
        VirtualClock other;
        other.Advance(1234);  // a clock that does not start at 0: its time so far is not scaled
        ScaledClock scaled(other, c.speed);
        EXPECT_EQ(scaled.NowMs(), 1234u);
        other.Advance(c.otherMoves);
        EXPECT_EQ(scaled.NowMs(), 1234u + c.reads);
        const uint64_t before = other.NowMs();
        scaled.SleepMs(c.sleep);
        EXPECT_EQ(other.NowMs() - before, c.sleeps);
    }
}

TEST(ScaledClock, TheOptionGoesWithHeadlessSimulatedRunsOnly) {
    struct Case {
        std::vector<std::string> args;
        uint32_t speed;  // 0: refused
    };
    const Case cases[] = {
        {{"--simulate", "--command", "update-all"}, 1},
        {{"--simulate", "--command", "update-all", "--simulate-speed", "10"}, 10},
        {{"--simulate-speed=100", "--station", "--simulate=3", "--count", "3"}, 100},
        {{"--simulate", "--simulate-speed=1"}, 1},  // real time: the window too
        {{"--simulate", "--command", "update-all", "--simulate-speed", "0"}, 0},
        {{"--simulate", "--command", "update-all", "--simulate-speed", "101"}, 0},
        {{"--simulate", "--command", "update-all", "--simulate-speed=2x"}, 0},
        {{"--simulate", "--command", "update-all", "--simulate-speed"}, 0},
        {{"--command", "update-all", "--simulate-speed", "10"}, 0},  // a real adapter
        {{"--simulate", "--simulate-speed", "10"}, 0},               // the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine cl = ParseCommandLine(c.args);
        if (c.speed == 0) {
            EXPECT_NE(cl.error.find("--simulate-speed"), std::string::npos) << cl.error;
        } else {
            EXPECT_EQ(cl.error, "");
            EXPECT_EQ(cl.simulateSpeed, c.speed);
        }
    }
}

}  // namespace
}  // namespace mira::test
