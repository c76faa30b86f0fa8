// Many units at once: none waits for another, and what each one leaves (its news, its line, its
// log, its lines in the station's log) is whole and in its order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "station/station_logs.h"
#include "station/station_record.h"
#include "tests/station_fixture.h"

namespace mira::test {
namespace {

TEST_F(StationTest, AUnitHeldInsideItsWriteHoldsNoOther) {
    Make(4, 4);
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, released = false;
    std::atomic<int> writes{0};
    rack_->SetBeforeWrite(0, [&] {
        if (++writes != 20) return;  // well inside the transfer
        std::unique_lock<std::mutex> lock(m);
        reached = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    });
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    const bool othersDone = TickUntil([&] { return recorder_.finished.size() == 3; });
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_TRUE(reached);
        released = true;
        cv.notify_all();
    }
    ASSERT_TRUE(othersDone) << "the others waited for the unit held";
    for (const Finished& f : recorder_.finished) {
        EXPECT_NE(f.port, "sim-1");
        EXPECT_TRUE(f.passed) << f.port << ": " << f.text;
    }
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(recorder_.finished.size(), 4u);
    EXPECT_TRUE(recorder_.finished[3].passed) << recorder_.finished[3].text;
    for (size_t k = 0; k < 4; ++k) ExpectOwnTransfer(k);
}

TEST_F(StationTest, SixtyFourUnitsAtOnceEachLeaveTheirWholeOutputInOrder) {
    constexpr size_t kUnits = 64;
    Make(kUnits, kUnits);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd(120));  // sixty-four threads, also under a sanitizer
    EXPECT_EQ(station_->Tally().TallyLine(), "station: 64 units, 64 passed, 0 failed");

    std::set<std::string> ports;
    for (size_t k = 0; k < kUnits; ++k) ports.insert(SimRack::PortOf(k));

    // The news of each unit: it starts, its write goes up to 100 % and never back, then its end,
    // after which nothing more of it comes.
    std::map<std::string, std::vector<std::string>> news;
    for (const std::string& line : recorder_.timeline)
        news[line.substr(0, line.find(':'))].push_back(line.substr(line.find(':') + 2));
    EXPECT_EQ(news.size(), kUnits);
    for (const auto& [port, lines] : news) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(ports.count(port));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "Starting");
        EXPECT_EQ(lines.back().rfind("passed in ", 0), 0u) << lines.back();
        int percent = -1;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].rfind("Writing firmware ", 0) != 0) continue;
            const int now = std::stoi(lines[i].substr(17));
            EXPECT_GE(now, percent) << lines[i];
            percent = now;
        }
        EXPECT_EQ(percent, 100);
    }

    // A line per unit in the record, each passed.
    const auto rows = ReadCsvRows(ReadFile(workDir_ / "station.csv"));
    ASSERT_EQ(rows.size(), kUnits + 1);
    std::set<std::string> recorded;
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(recorded.insert(rows[i][2]).second) << rows[i][2] << " twice";
        EXPECT_EQ(rows[i][6], "passed") << rows[i][2];
    }
    EXPECT_EQ(recorded, ports);

    // Each unit's log holds its own run whole, from its start to its pass, and nobody else's.
    std::map<std::string, std::string> logs;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(workDir_ / "station")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".htm") continue;
        names.insert(name);
        const size_t at = name.find("-sim-");
        ASSERT_NE(at, std::string::npos) << name;
        logs[name.substr(at + 1, name.size() - at - 5)] = ReadFile(entry.path());
    }
    EXPECT_EQ(logs.size(), kUnits);
    // Every one of them listed once among the passed units' logs.
    std::istringstream listed(ReadFile(workDir_ / "station" / kPassedLogsList));
    std::multiset<std::string> list;
    for (std::string line; std::getline(listed, line);) list.insert(line);
    EXPECT_EQ(list, std::multiset<std::string>(names.begin(), names.end()));
    for (const auto& [port, log] : logs) {
        SCOPED_TRACE(port);
        const size_t start = log.find(" station unit on port " + port + ": firmware ");
        const size_t sum = log.find("Final-ckSum 0x");
        const size_t passed = log.find(" station unit on port " + port + ": passed\r\n");
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(sum, std::string::npos);
        ASSERT_NE(passed, std::string::npos);
        EXPECT_LT(start, sum);
        EXPECT_LT(sum, passed);
        for (const std::string& other : ports) {
            if (other == port) continue;
            EXPECT_EQ(log.find("port " + other + ":"), std::string::npos) << other;
        }
    }

    // The station's log names each unit's start once, then its end once.
    const std::string log = ReadFile(workDir_ / "log.htm");
    for (const std::string& port : ports) {
        SCOPED_TRACE(port);
        const std::string started = " unit " + port + ": started (",
                          passed = " unit " + port + ": passed in ";
        const size_t s = log.find(started), p = log.find(passed);
        ASSERT_NE(s, std::string::npos);
        ASSERT_NE(p, std::string::npos);
        EXPECT_LT(s, p);
        EXPECT_EQ(log.find(started, s + 1), std::string::npos);
        EXPECT_EQ(log.find(passed, p + 1), std::string::npos);
    }
    EXPECT_NE(log.find(" station: 64 units, 64 passed, 0 failed"), std::string::npos);
}

}  // namespace
}  // namespace mira::test
