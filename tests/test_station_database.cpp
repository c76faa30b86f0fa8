// The record's lines in a database (--record): each reaches it once, through the journal; while
// it does not answer they wait and the station goes on; the address is shown without its password.
#include <atomic>
#include <map>
#include <mutex>

#include "station/record_spool.h"
#include "station/station_journal.h"
#include "station/station_units.h"
#include "tests/station_fixture.h"

namespace mira::test {
namespace {

// A table keyed as station_record is, on a switch that makes it answer or not.
struct FakeTable {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> rows;  // by JournalKey
    std::atomic<bool> answering{true};
    std::atomic<size_t> puts{0}, refused{0};
    size_t Rows() {
        std::lock_guard lock(mutex);
        return rows.size();
    }
};

class FakeDatabase : public RecordDatabase {
  public:
    explicit FakeDatabase(FakeTable& table) : table_(table) {}
    size_t Put(const std::vector<JournalUnit>& lines, std::string& error) override {
        if (!table_.answering) {
            ++table_.refused;
            error = "connection refused";
            return 0;
        }
        std::lock_guard lock(table_.mutex);
        for (const JournalUnit& u : lines) {
            // A key that is there already is a line sent twice: the key keeps the first.
            const std::string key = JournalKey(u.station, u.port, u.startMs);
            EXPECT_TRUE(table_.rows.emplace(key, u.fields).second) << "sent twice: " << key;
        }
        ++table_.puts;
        return lines.size();
    }

  private:
    FakeTable& table_;
};

TEST(RecordDatabase, TheAddressIsShownWithoutItsPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://line:s3cret@db.example/factory", "postgresql://line:***@db.example/factory"},
        {"postgresql://line:p@ss:w@rd@db:5433/factory?sslmode=require",
         "postgresql://line:***@db:5433/factory?sslmode=require"},
        {"postgresql://line@db/factory", "postgresql://line@db/factory"},
        {"postgresql://db/factory?user=line&password=s3cret&sslmode=require",
         "postgresql://db/factory?user=line&password=***&sslmode=require"},
        {"postgresql:///factory?host=/run/pg&password=s3cret",
         "postgresql:///factory?host=/run/pg&password=***"},
        {"postgresql://db:5432", "postgresql://db:5432"},
        {"postgresql://u:x@db/f?password=y", "postgresql://u:***@db/f?password=***"},
    };
    for (const auto& [address, shown] : cases) EXPECT_EQ(ShownAddress(address), shown) << address;
    // A client's message that quotes the address loses its secrets too.
    EXPECT_EQ(HideSecrets("bad URI \"p@ss:w@rd\" and s3cret", cases[1].first),
              "bad URI \"***\" and s3cret");
    EXPECT_EQ(HideSecrets("password s3cret, again s3cret", cases[3].first),
              "password ***, again ***");
}

class StationDatabaseTest : public StationTest {
  protected:
    // n adapters, count units, the record also in table.
    void MakeRecorded(size_t n, size_t count) {
        station_.reset();
        rack_.reset();
        clocks_.clear();
        recorder_ = Recorder();
        Make(n, count, "loader", [this, n](StationSetup& setup) {
            setup.stationName = "line-4";
            setup.recordAddress = "postgresql://line:s3cret@db/factory";
            setup.openRecord = [this](const std::string& address, std::string&) {
                EXPECT_EQ(address, "postgresql://line:s3cret@db/factory");
                return std::make_unique<FakeDatabase>(table_);
            };
            setup.spoolBounds.retryFirstMs = 5;
            setup.spoolBounds.retryMaxMs = 20;
            if (n == 1)
                setup.unitFinished = [this](const std::string& port) {
                    rack_->ComeBackLater(rack_->IndexOf(port), clock_,
                                         UnitTracker::kUnpluggedAfterMs + 300);
                };
        });
    }
    bool Noted(const std::string& part) const {
        return std::any_of(recorder_.notes.begin(), recorder_.notes.end(),
                           [&](const std::string& n) { return n.find(part) != std::string::npos; });
    }
    // The table's rows as station.csv's lines would be, in the record's order.
    void ExpectTableIsTheRecord() {
        const auto csv = ReadCsvRows(ReadFile(workDir_ / "station.csv"));
        std::lock_guard lock(table_.mutex);
        ASSERT_EQ(table_.rows.size() + 1, csv.size());
        for (size_t i = 1; i < csv.size(); ++i) {
            bool found = false;
            for (const auto& [key, fields] : table_.rows) found = found || fields == csv[i];
            EXPECT_TRUE(found) << CsvLine(csv[i]);
        }
    }
    FakeTable table_;
};

TEST_F(StationDatabaseTest, EveryLineReachesTheDatabaseOnceAndNoPasswordIsShown) {
    MakeRecorded(3, 3);
    ASSERT_TRUE(rack_->ApplyFault(1, "wrong-final-sum"));
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(station_->ExitCode(), 1);  // the failure's, as without a database
    EXPECT_EQ(table_.Rows(), 3u);
    ExpectTableIsTheRecord();
    EXPECT_EQ(ReadFile(workDir_ / kStationJournalName), "");  // nothing waits
    station_.reset();
    for (const std::string& text : {ReadFile(workDir_ / "log.htm"), [&] {
                                        std::string all;
                                        for (const std::string& n : recorder_.notes)
                                            all += n + "\n";
                                        return all;
                                    }()})
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

// The database stops answering after the first unit and answers again two units later; at the
// end it does not answer: the last line waits in the journal and goes at the next start.
TEST_F(StationDatabaseTest, WhileTheDatabaseDoesNotAnswerTheLinesWaitAndTheStationGoesOn) {
    MakeRecorded(1, 4);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(TickUntil([&] { return table_.Rows() == 1; }));
    table_.answering = false;
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 3; }));
    EXPECT_EQ(table_.Rows(), 1u);
    EXPECT_TRUE(
        Noted("the database postgresql://line:***@db/factory does not answer (connection "
              "refused): the station goes on, and "));
    EXPECT_TRUE(Noted("2 lines wait for the database postgresql://line:***@db/factory"));
    table_.answering = true;
    ASSERT_TRUE(TickUntil([&] {
        return table_.Rows() == 3 &&
               Noted("the database postgresql://line:***@db/factory answers again: ");
    }));
    table_.answering = false;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(station_->ExitCode(), 0);
    EXPECT_EQ(table_.Rows(), 3u);
    EXPECT_TRUE(
        Noted("station: 4 units, 4 passed, 0 failed, 1 line waits for the database "
              "postgresql://line:***@db/factory: sent at the station's next start with "
              "--record"));
    const auto journal = ReadCsvRows(ReadFile(workDir_ / kStationJournalName));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0][0], "queued");

    // The next start sends it, before and beside its own units.
    table_.answering = true;
    MakeRecorded(1, 1);
    ASSERT_TRUE(station_->Start(error)) << error;
    EXPECT_TRUE(Noted("1 line waits for the database postgresql://line:***@db/factory: sent now"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(table_.Rows(), 5u);
    ExpectTableIsTheRecord();
    EXPECT_EQ(ReadFile(workDir_ / kStationJournalName), "");
}

// A database that cannot even be tried (no client on this system, an address it cannot read)
// stops the station at its start, before any file is made.
TEST_F(StationDatabaseTest, ADatabaseThatCannotBeTriedStopsTheStart) {
    struct Case {
        const char* what;
        bool client;
        const char* error;
    } cases[] = {
        {"no client", false,
         "--record postgresql://line:***@db/factory: this station has no database client; a "
         "Windows station keeps station.csv and its journal only"},
        {"refused by the client", true, "the address is no PostgreSQL address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(1, 1, "loader", [&](StationSetup& setup) {
            setup.recordAddress = "postgresql://line:s3cret@db/factory";
            if (c.client)
                setup.openRecord = [](const std::string&, std::string& error) {
                    error = "the address is no PostgreSQL address";
                    return std::unique_ptr<RecordDatabase>();
                };
        });
        std::string error;
        EXPECT_FALSE(station_->Start(error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(fs::exists(workDir_ / "station.csv"));
        station_.reset();
        rack_.reset();
        clocks_.clear();
    }
}

}  // namespace
}  // namespace mira::test
