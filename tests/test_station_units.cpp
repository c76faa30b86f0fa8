// Which adapters the station takes as new units, poll after poll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/station_units.h"

namespace mira::test {
namespace {

// One poll: what is on the bus ("1-2.3 L": the loader on port 1-2.3, "A": the application),
// the units whose runs ended just before it, and the ports the station should start.
struct Poll {
    // Time of the poll. The units in finishedBefore are reported as ended at this same time.
    uint64_t ms;
    std::vector<std::string> finishedBefore;
    std::vector<std::string> present;
    std::vector<std::string> starts;
    // Unbounded unless a scenario sets it, so most polls leave the limit out.
    size_t maxStarts = SIZE_MAX;
};

// The polls of a scenario run in order of time on one tracker, so each builds on what the earlier
// ones left behind.
struct Scenario {
    const char* name;
    std::vector<Poll> polls;
};

// Turns the short entries into a listing: "1-2 A" becomes port 1-2, Application, path
// /dev/hidraw-1-2-A. A last letter other than A means the loader. Port and letter both go into the
// path, so a test can tell which entry a start was made from.
std::vector<PresentAdapter> Present(const std::vector<std::string>& entries) {
    std::vector<PresentAdapter> list;
    for (const std::string& e : entries) {
        const size_t space = e.find(' ');
        const std::string port = e.substr(0, space);
        list.push_back({port, e.back() == 'A' ? UnitIdentity::Application : UnitIdentity::Loader,
                        "/dev/hidraw-" + port + "-" + e.back()});
    }
    return list;
}

// While a unit runs, its port stays its own however long the adapter is away. Once the run has
// ended, only a long enough absence frees the port: seen away at 20500 and back at 22500 is still
// the same unit, while away from 9000 and back at 11500 or 15000 makes a new one. Absence before
// the end does not count: gone since 10000, ended at 19000, back at 20500 gives 1500 ms, too short
// for a new unit.
TEST(StationUnits, EachUnitIsTakenOnceUntilItsPortIsEmptied) {
    const Scenario scenarios[] = {
        {"an adapter in its loader is started once",
         {{0, {}, {"1-2 L"}, {"1-2"}}, {500, {}, {"1-2 L"}, {}}, {1000, {}, {"1-2 L"}, {}}}},
        {"one in its application too, and both of two at once",
         {{0, {}, {"1-2 A", "1-3 L"}, {"1-2", "1-3"}}, {500, {}, {"1-2 A", "1-3 L"}, {}}}},
        {"the switch between application and loader is the same unit, however long",
         {{0, {}, {"1-2 A"}, {"1-2"}},
          {500, {}, {}, {}},
          {5000, {}, {}, {}},
          {5500, {}, {"1-2 L"}, {}},
          {9000, {}, {}, {}},
          {12000, {}, {"1-2 A"}, {}}}},
        {"a finished unit left plugged in is not taken again",
         {{0, {}, {"1-2 L"}, {"1-2"}},
          {30000, {"1-2"}, {"1-2 A"}, {}},
          {90000, {}, {"1-2 A"}, {}}}},
        {"its restart at the end of its run is not an unplug",
         {{0, {}, {"1-2 L"}, {"1-2"}},
          {20000, {"1-2"}, {"1-2 A"}, {}},
          {20500, {}, {}, {}},
          {22400, {}, {}, {}},
          {22500, {}, {"1-2 A"}, {}}}},
        {"a run that ends while its adapter is away counts the absence from the end",
         {{0, {}, {"1-2 L"}, {"1-2"}},
          {10000, {}, {}, {}},
          {19000, {"1-2"}, {}, {}},
          {20500, {}, {"1-2 A"}, {}},
          {40000, {}, {"1-2 A"}, {}}}},
        {"after a failure and an unplug, the next adapter on the port is the next unit",
         {{0, {}, {"1-2 L"}, {"1-2"}},
          {8000, {"1-2"}, {"1-2 L"}, {}},
          {9000, {}, {}, {}},
          {11000, {}, {}, {}},
          {15000, {}, {"1-2 L"}, {"1-2"}},
          {16000, {}, {"1-2 L"}, {}}}},
        {"one unit replaced while another runs on: the replacement is the next unit",
         {{0, {}, {"1-2 L", "1-3 L"}, {"1-2", "1-3"}},
          {8000, {"1-2"}, {"1-2 A", "1-3 L"}, {}},
          {9000, {}, {"1-3 L"}, {}},
          {11000, {}, {"1-3 A"}, {}},
          {11500, {}, {"1-3 A", "1-2 L"}, {"1-2"}}}},
        {"an adapter listed twice (two interfaces) is one unit",
         {{0, {}, {"1-2 A", "1-2 A", "1-3 L"}, {"1-2", "1-3"}}}},
        {"no more start than allowed; the rest wait for a later poll",
         {{0, {}, {"1-2 L", "1-3 L", "1-4 L"}, {"1-2"}, 1},
          {500, {}, {"1-2 L", "1-3 L", "1-4 L"}, {}, 0},
          {1000, {}, {"1-2 L", "1-3 L", "1-4 L"}, {"1-3", "1-4"}, 5}}},
        {"virtual adapters by their physical paths",
         {{0, {}, {"mira-sim-1 L", "mira-sim-2 L"}, {"mira-sim-1", "mira-sim-2"}}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A new tracker for each scenario: ports taken in one would otherwise count as taken in
        // the next.
        UnitTracker tracker;
        for (const Poll& p : s.polls) {
            // Ends go in before the poll of the same time, so that poll already sees the port as
            // finished and can start counting its absence.
            for (const std::string& port : p.finishedBefore) tracker.Finished(port, p.ms);
            std::vector<std::string> started;
            // A port passed over because of maxStarts is not marked as taken: with a limit of 1,
            // then 0, then 5, port 1-2 starts first and 1-3 and 1-4 start together at 1000 ms.
            for (const PresentAdapter& a : tracker.Poll(p.ms, Present(p.present), p.maxStarts))
                started.push_back(a.port);
            // Compares the order as well as the ports: starts come in the order of the listing.
            EXPECT_EQ(started, p.starts) << "at " << p.ms << " ms";
        }
    }
}

TEST(StationUnits, AStartNamesTheDeviceToOpenAndUnitsInFlightAreCounted) {
    UnitTracker tracker;
    const auto starts = tracker.Poll(0, Present({"1-2 A", "1-3 L"}));
    // Stops the test here if a start is missing, as the next lines index both.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].identity, UnitIdentity::Application);
    EXPECT_EQ(starts[0].path, "/dev/hidraw-1-2-A");
    EXPECT_EQ(starts[1].identity, UnitIdentity::Loader);
    EXPECT_EQ(starts[1].path, "/dev/hidraw-1-3-L");
    EXPECT_EQ(tracker.InFlight(), 2u);
    EXPECT_TRUE(tracker.IsInFlight("1-2"));

    // Finishing takes the unit out of the count at once; the adapter need not be unplugged first.
    tracker.Finished("1-2", 100);
    EXPECT_EQ(tracker.InFlight(), 1u);
    EXPECT_FALSE(tracker.IsInFlight("1-2"));
    EXPECT_TRUE(tracker.IsInFlight("1-3"));
    tracker.Finished("9-9", 100);  // never started: nothing changes
    EXPECT_EQ(tracker.InFlight(), 1u);
}

}  // namespace
}  // namespace mira::test
