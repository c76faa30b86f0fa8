// The station's record in a real PostgreSQL server: each line arrives once, also when the journal
// sends again what the server already has; while the server is down the station goes on and the
// lines wait, and they arrive once it is back. The binary exits 77 (SKIPPED) when no server can
// be had here.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>

#include "backends/pg_record.h"
#include "base/file_open.h"
#include "station/station_journal.h"
#include "station/station_units.h"
#include "tests/pg/postgres_server.h"
#include "tests/station_fixture.h"

namespace mira::test {
namespace {

PostgresServer* server = nullptr;

// psql's rows, one per line, fields split by '|'.
std::vector<std::vector<std::string>> Rows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == '|')
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        rows.push_back(fields);
    }
    return rows;
}

class PostgresStationTest : public StationTest {
  protected:
    void SetUp() override {
        StationTest::SetUp();
        server->Query("DROP TABLE IF EXISTS station_record");
    }
    // One adapter whose finished units come back as the next ones, count units, the record also
    // in the server.
    void MakeRecorded(size_t count) {
        station_.reset();
        rack_.reset();
        clocks_.clear();
        recorder_ = Recorder();
        Make(1, count, "loader", [this](StationSetup& setup) {
            setup.stationName = "line-4";
            setup.recordAddress = server->Address();
            setup.openRecord = [](const std::string& address, std::string& error) {
                return OpenPostgresRecord(address, error, {2000, 5000});
            };
            setup.spoolBounds.retryFirstMs = 50;
            setup.spoolBounds.retryMaxMs = 400;
            setup.unitFinished = [this](const std::string& port) {
                rack_->ComeBackLater(rack_->IndexOf(port), clock_,
                                     UnitTracker::kUnpluggedAfterMs + 300);
            };
        });
    }
    size_t TableRows() {
        const std::string out = server->Query("SELECT count(*) FROM station_record");
        return out.empty() || !std::isdigit(static_cast<unsigned char>(out[0])) ? 0
                                                                                : std::stoul(out);
    }
    bool Noted(const std::string& part) const {
        return std::any_of(recorder_.notes.begin(), recorder_.notes.end(),
                           [&](const std::string& n) { return n.find(part) != std::string::npos; });
    }
    // Every line of station.csv is in the table once, its columns as they are there; and the
    // table holds nothing else.
    void ExpectTableIsTheRecord() {
        const auto csv = ReadCsvRows(ReadFile(workDir_ / "station.csv"));
        ASSERT_GE(csv.size(), 2u);
        // The start in the record's own offset from UTC ("+01:00"), to its second.
        const std::string offset = csv[1][0].substr(19);
        const auto table = Rows(server->Query(
            "SELECT to_char(start AT TIME ZONE INTERVAL '" + offset +
            "', 'YYYY-MM-DD\\\"T\\\"HH24:MI:SS') || '" + offset +
            "', coalesce(duration_s::text, ''), port, firmware_version, firmware_sum, "
            "reported_sum, outcome, cause, station, unit_id, serial, adapter_before, mark FROM "
            "station_record ORDER BY start"));
        ASSERT_EQ(table.size() + 1, csv.size());
        EXPECT_EQ(server->Query("SELECT count(DISTINCT (station, port, start)) FROM "
                                "station_record"),
                  std::to_string(table.size()) + "\n");
        const std::multiset<std::vector<std::string>> want(csv.begin() + 1, csv.end()),
            got(table.begin(), table.end());
        EXPECT_EQ(got, want);
    }
};

TEST_F(PostgresStationTest, EachLineArrivesOnceAlsoWhenTheJournalSendsItAgain) {
    MakeRecorded(3);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd()) << testing::PrintToString(recorder_.notes);
    EXPECT_EQ(station_->ExitCode(), 0);
    ExpectTableIsTheRecord();
    EXPECT_EQ(ReadFile(workDir_ / kStationJournalName), "");

    // A cut after the server took the lines and before the journal marked them: the journal
    // sends them all again at the next start, and the table keeps each once.
    const auto keys = Rows(server->Query(
        "SELECT station, port, (extract(epoch FROM start) * 1000)::bigint FROM station_record "
        "ORDER BY start"));
    const auto csv = ReadCsvRows(ReadFile(workDir_ / "station.csv"));  // in the same order
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_EQ(csv.size(), 4u);
    {
        StationJournal journal;
        ASSERT_TRUE(journal.Open(Utf8FromPath(workDir_), error)) << error;
        for (size_t i = 0; i < keys.size(); ++i)
            ASSERT_TRUE(journal.Ended({keys[i][0], keys[i][1], std::stoull(keys[i][2]), csv[i + 1]},
                                      true, error))
                << error;
        ASSERT_EQ(journal.Waiting().size(), 3u);
    }
    MakeRecorded(1);
    ASSERT_TRUE(station_->Start(error)) << error;
    EXPECT_TRUE(Noted("3 lines wait for the database " + server->Address() + ": sent now"));
    ASSERT_TRUE(RunToEnd()) << testing::PrintToString(recorder_.notes);
    EXPECT_EQ(TableRows(), 4u);
    ExpectTableIsTheRecord();
    EXPECT_EQ(ReadFile(workDir_ / kStationJournalName), "");
}

TEST_F(PostgresStationTest, AnOutageLeavesTheLinesWaitingAndTheyArriveOnceTheServerIsBack) {
    MakeRecorded(5);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 1 && TableRows() == 1; }));
    server->Stop();
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 3; }));
    ASSERT_TRUE(TickUntil([&] { return Noted("2 lines wait for the database"); }));
    EXPECT_TRUE(Noted("the database " + server->Address() + " does not answer ("));
    ASSERT_TRUE(server->Start(error)) << error;
    ASSERT_TRUE(TickUntil([&] { return TableRows() == 3; }));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(station_->ExitCode(), 0);
    EXPECT_TRUE(Noted("answers again"));
    EXPECT_TRUE(Noted("station: 5 units, 5 passed, 0 failed"));
    ExpectTableIsTheRecord();
    EXPECT_EQ(ReadFile(workDir_ / kStationJournalName), "");
}

// The program itself: --record takes the address, the lines arrive, and neither the terminal nor
// the log shows the address's password.
TEST_F(PostgresStationTest, TheProgramsStationRecordsIntoTheServer) {
    std::string address = server->Address();
    address.replace(address.find(":///"), 4, "://mira:s3cret@/");
    const std::string command = "cd '" + Utf8FromPath(workDir_) + "' && env -u DISPLAY -u " +
                                "WAYLAND_DISPLAY MIRA_WORK_DIR=. " + MIRA_UPDATER_PATH +
                                " --station --simulate=2 --simulate-speed=10 --count 2 " +
                                "--station-name line-4 --record '" + address + "' 2>&1";
    std::string out;
    int status = -1;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, got);
        status = ::pclose(p);
    }
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(TableRows(), 2u) << out;
    ExpectTableIsTheRecord();
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(workDir_ / "log.htm").find("s3cret"), std::string::npos);

    // An address that is none is refused before anything starts.
    const std::string wrong = "cd '" + Utf8FromPath(workDir_) + "' && MIRA_WORK_DIR=. " +
                              MIRA_UPDATER_PATH + " --station --simulate=1 --record " +
                              "mysql://db/factory 2>&1";
    std::string said;
    if (std::FILE* p = ::popen(wrong.c_str(), "r")) {
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
            said.append(chunk, got);
        status = ::pclose(p);
    }
    EXPECT_NE(status, 0);
    EXPECT_NE(said.find("--record takes a PostgreSQL address"), std::string::npos) << said;
}

// What the server says when it refuses is told, the address without its password.
TEST(PostgresRecord, ARefusalIsToldAndThePasswordIsNot) {
    std::string error;
    auto db = OpenPostgresRecord("postgresql://nobody:s3cret@/postgres?host=/nonexistent&port=1",
                                 error, {2000, 5000});
    ASSERT_TRUE(db) << error;
    const std::vector<JournalUnit> lines = {
        {"line-4", "sim-1", 1797365403123, std::vector<std::string>(kStationColumns)}};
    EXPECT_EQ(db->Put(lines, error), 0u);
    EXPECT_NE(error.find("/nonexistent"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_FALSE(OpenPostgresRecord("mysql://db/factory", error));
    EXPECT_NE(error.find("not a PostgreSQL address"), std::string::npos) << error;
    EXPECT_FALSE(OpenPostgresRecord("postgresql://line:s3cret@db/factory?bogus=1", error));
    EXPECT_NE(error.find("bogus"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

}  // namespace
}  // namespace mira::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    mira::test::PostgresServer server;
    std::string why;
    if (!server.Make(why)) {
        std::printf("SKIPPED: no PostgreSQL server can be started here: %s\n", why.c_str());
        return 77;
    }
    mira::test::server = &server;
    return RUN_ALL_TESTS();
}
