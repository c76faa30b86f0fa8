// The station's journal: what it holds after each kind of line, a last line cut by a power cut,
// its compaction, and the station's start recording the units a cut left as interrupted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_open.h"
#include "station/station_journal.h"
#include "station/station_logs.h"
#include "tests/station_fixture.h"

namespace mira::test {
namespace {

StationUnitRecord Unit(const std::string& port, uint64_t startMs) {
    StationUnitRecord u;
    u.startMs = startMs;
    u.start = static_cast<std::time_t>(startMs / 1000);
    u.port = port;
    u.station = "line-4";
    u.unitId = "ID-" + port;
    u.firmwareVersion = "v2.31";
    u.firmwareSum = 0x0749;
    return u;
}

JournalUnit Ending(StationUnitRecord u) {
    u.passed = true;
    u.durationMs = 12300;
    return {u.station, u.port, u.startMs, StationCsvColumns(u)};
}

std::vector<std::string> Ports(const std::vector<JournalUnit>& units) {
    std::vector<std::string> ports;
    for (const JournalUnit& u : units) ports.push_back(u.port);
    return ports;
}

class StationJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = MakeTempFolder("mira-journal-");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::string Folder() const { return Utf8FromPath(folder_); }
    fs::path folder_;
};

TEST_F(StationJournalTest, WhatIsPendingSurvivesAReopenAndACompaction) {
    std::string error;
    {
        StationJournal j;
        ASSERT_TRUE(j.Open(Folder(), error)) << error;
        for (const char* port : {"p1", "p2", "p3", "p4"})
            ASSERT_TRUE(j.Started(Unit(port, 1797365403000 + port[1]), error)) << error;
        ASSERT_TRUE(j.Ended(Ending(Unit("p1", 1797365403000 + '1')), false, error));
        ASSERT_TRUE(j.Ended(Ending(Unit("p3", 1797365403000 + '3')), true, error));
        ASSERT_TRUE(j.Ended(Ending(Unit("p4", 1797365403000 + '4')), true, error));
        ASSERT_TRUE(j.Sent(JournalKey("line-4", "p4", 1797365403000 + '4'), error));
    }
    // A cut in the middle of the next line: it is passed over.
    std::ofstream(folder_ / kStationJournalName, std::ios::app | std::ios::binary)
        << "started,line-4,p5,17973";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after compaction" : "as written");
        StationJournal j;
        ASSERT_TRUE(j.Open(Folder(), error)) << error;
        EXPECT_EQ(Ports(j.Unfinished()), std::vector<std::string>{"p2"});
        ASSERT_EQ(j.Unfinished().size(), 1u);
        EXPECT_EQ(j.Unfinished()[0].fields[6], "interrupted");
        EXPECT_EQ(j.Unfinished()[0].fields[9], "ID-p2");
        EXPECT_EQ(Ports(j.Waiting()), std::vector<std::string>{"p3"});
        ASSERT_EQ(j.Waiting().size(), 1u);
        EXPECT_EQ(j.Waiting()[0].fields[6], "passed");
        ASSERT_TRUE(j.Compact(error)) << error;
    }
    // Only the pending lines are left, and nothing aside.
    const auto rows = ReadCsvRows(ReadFile(folder_ / kStationJournalName));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "started");
    EXPECT_EQ(rows[1][0], "queued");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// A run cut off with two units in flight: one whose line reached the record before the cut, one
// whose did not. The next start records the second as interrupted, once, and counts neither.
TEST_F(StationTest, AUnitCutOffInTheLastRunIsRecordedAsInterruptedOnce) {
    const StationUnitRecord recorded = Unit("sim-7", 1797365403123);
    const StationUnitRecord lost = Unit("sim-8", 1797365404456);
    {
        StationRecord record;
        StationJournal journal;
        std::string error;
        ASSERT_TRUE(record.Open(".", error) && journal.Open(".", error)) << error;
        ASSERT_TRUE(journal.Started(recorded, error) && journal.Started(lost, error)) << error;
        ASSERT_TRUE(record.AppendColumns(Ending(recorded).fields, error)) << error;
    }
    Make(1, 1);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(station_->Tally().TallyLine(), "station: 1 unit, 1 passed, 0 failed");
    EXPECT_EQ(station_->ExitCode(), 0);
    const auto rows = ReadCsvRows(ReadFile(workDir_ / "station.csv"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][2], "sim-7");
    EXPECT_EQ(rows[1][6], "passed");
    EXPECT_EQ(rows[2][2], "sim-8");
    EXPECT_EQ(rows[2][6], "interrupted");
    EXPECT_EQ(rows[2][7], kInterruptedCause);
    EXPECT_EQ(rows[2][9], "ID-sim-8");
    EXPECT_EQ(rows[3][2], "sim-1");
    EXPECT_EQ(rows[3][6], "passed");
    EXPECT_TRUE(std::any_of(recorder_.notes.begin(), recorder_.notes.end(), [&](auto& n) {
        return n == "unit on sim-8 (unit_id ID-sim-8, started " + rows[2][0] +
                        ") was cut off in the station's last run: recorded as interrupted";
    }));
    // Nothing is pending once the station is done.
    EXPECT_EQ(ReadFile(workDir_ / kStationJournalName), "");
}

// The passed units' logs beyond the last N go, oldest first; a log not on the list (a failed
// unit's) stays, and a list entry whose file is gone, or that names a path, is dropped.
TEST_F(StationJournalTest, OnlyTheLastPassedLogsStay) {
    for (const char* name : {"1.htm", "2.htm", "3.htm", "failed.htm", "4.htm"})
        WriteFile(folder_ / name, name);
    WriteFile(folder_ / kPassedLogsList, "gone.htm\n../failed.htm\n");
    PassedLogs logs;
    logs.Open(Folder(), 2);
    EXPECT_EQ(logs.Listed(), 0u);
    std::string error;
    for (const char* name : {"1.htm", "2.htm", "3.htm"}) ASSERT_TRUE(logs.Passed(name, error));
    EXPECT_FALSE(fs::exists(folder_ / "1.htm"));
    EXPECT_EQ(ReadFile(folder_ / kPassedLogsList), "2.htm\n3.htm\n");
    // Kept fewer from the next start on.
    PassedLogs fewer;
    fewer.Open(Folder(), 1);
    ASSERT_TRUE(fewer.Passed("4.htm", error));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_))
        left.push_back(Utf8FromPath(entry.path().filename()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{kPassedLogsList, "4.htm", "failed.htm"}));
}

}  // namespace
}  // namespace mira::test
