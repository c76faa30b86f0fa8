// Who each unit is: the station's name, the unit's ID (scanned, bound to a port, its serial, else
// its port and start), its serial number and the adapter's own report, and the marks of a unit
// seen before.
#include <map>

#include "station/station_record.h"
#include "tests/station_fixture.h"

namespace mira::test {
namespace {

// The record's rows after its header, by port.
std::map<std::string, std::vector<std::string>> RowsByPort(const fs::path& csv) {
    std::map<std::string, std::vector<std::string>> rows;
    const auto all = ReadCsvRows(ReadFile(csv));
    for (size_t i = 1; i < all.size(); ++i) rows[all[i][2]] = all[i];
    return rows;
}

TEST_F(StationTest, EachUnitsLineSaysWhoItIs) {
    Make(3, 3, "loader", [](StationSetup& setup) {
        setup.stationName = "line-4";
        setup.scan = true;
    });
    rack_->Unplug(1);
    rack_->PlugIn(1, "app");  // running its application, and without a serial number
    rack_->SetSerial(1, "");
    station_->Input("sim-3=BOX-3\r\n");  // bound to its port
    station_->Input(" SCAN-A ");         // for the first unit that appears
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd());
    for (const Finished& f : recorder_.finished) EXPECT_TRUE(f.passed) << f.port << f.text;

    auto rows = RowsByPort(workDir_ / "station.csv");
    ASSERT_EQ(rows.size(), 3u);
    for (auto& [port, row] : rows) {
        ASSERT_EQ(row.size(), kStationColumns) << port;
        EXPECT_EQ(row[8], "line-4") << port;
    }
    EXPECT_EQ(rows["sim-1"][9], "SCAN-A");
    EXPECT_EQ(rows["sim-1"][10], "SIM1-1");
    EXPECT_EQ(rows["sim-1"][11], "");  // it came in its loader: no report of its own
    // Nothing scanned was left for it, and it has no serial: its port and its start.
    EXPECT_EQ(rows["sim-2"][9], "sim-2@" + rows["sim-2"][0]);
    EXPECT_EQ(rows["sim-2"][10], "");
    EXPECT_EQ(rows["sim-2"][11], "MIRA QXA210W v2.05");
    EXPECT_EQ(rows["sim-3"][9], "BOX-3");
    EXPECT_EQ(rows["sim-3"][10], "SIM3-1");
    EXPECT_TRUE(std::any_of(recorder_.notes.begin(), recorder_.notes.end(), [&](auto& n) {
        return n ==
               "unit on sim-2: no ID was scanned for it, so its unit_id is " + rows["sim-2"][9];
    }));
}

TEST_F(StationTest, WithoutScanTheSerialIsTheIdAndAScannedLineIsRefused) {
    Make(1, 1);
    station_->Input("SCAN-A");
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd());
    auto rows = RowsByPort(workDir_ / "station.csv");
    EXPECT_EQ(rows["sim-1"][9], "SIM1-1");
    EXPECT_TRUE(std::any_of(recorder_.notes.begin(), recorder_.notes.end(), [](auto& n) {
        return n.find("\"SCAN-A\" is no command") == 0 && n.find("--scan") != std::string::npos;
    }));
}

// On the window's page a typed line is a scanned ID without --scan; until one is scanned a unit
// without one is not noted. scanned: whether the operator scans a line before the two units.
class PageScanTest : public StationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PageScanTest, ATypedLineIsAScannedIdAndNoneIsNotedUntilOneWas) {
    const bool scanned = GetParam();
    Make(2, 2, "loader", [](StationSetup& setup) { setup.scanOnPage = true; });
    for (size_t k = 0; k < 2; ++k) rack_->SetSerial(k, "");
    if (scanned) station_->Input("PAGE-1");
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd());
    const auto rows = RowsByPort(workDir_ / "station.csv");
    ASSERT_EQ(rows.size(), 2u);
    size_t ids = 0, noted = 0;
    for (const auto& [port, row] : rows) ids += row[9] == "PAGE-1";
    for (const std::string& n : recorder_.notes) {
        noted += n.find("no ID was scanned") != std::string::npos;
        EXPECT_EQ(n.find("--scan"), std::string::npos) << n;
    }
    EXPECT_EQ(ids, scanned ? 1u : 0u);
    EXPECT_EQ(noted, scanned ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Station, PageScanTest, ::testing::Bool());

// The same adapter (its serial) fails, then passes, then passes again; of the passed units' logs
// only the last stays.
TEST_F(StationTest, AUnitSeenBeforeIsMarkedReworkThenRepeat) {
    Make(1, 0, "loader", [](StationSetup& setup) { setup.keepUnitLogs = 1; });
    ASSERT_TRUE(rack_->model(0).ApplyFault("wrong-final-sum"));
    rack_->SetSerial(0, "SN-7");
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    for (size_t unit = 1; unit <= 3; ++unit) {
        ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == unit; }));
        rack_->Unplug(0);
        for (int i = 0; i < 25; ++i) {
            station_->Tick();
            clock_.Advance(100);
        }
        if (unit == 3) break;
        rack_->PlugIn(0, "loader");
        rack_->SetSerial(0, "SN-7");
    }
    station_->RequestStop();
    ASSERT_TRUE(RunToEnd());
    const auto rows = ReadCsvRows(ReadFile(workDir_ / "station.csv"));
    ASSERT_EQ(rows.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"failed", ""}, {"passed", "rework"}, {"passed", "repeat"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i + 1][9], "SN-7");
        EXPECT_EQ(rows[i + 1][6], expected[i].first) << i;
        EXPECT_EQ(rows[i + 1][12], expected[i].second) << i;
    }
    EXPECT_EQ(recorder_.finished[2].text.substr(recorder_.finished[2].text.size() - 9),
              " (repeat)");
    std::vector<std::string> logs;
    for (const auto& entry : fs::directory_iterator(workDir_ / "station"))
        if (entry.path().extension() == ".htm") logs.push_back(ReadFile(entry.path()));
    ASSERT_EQ(logs.size(), 2u);
    const auto ends = [&](const std::string& end) {
        return std::count_if(logs.begin(), logs.end(), [&](const std::string& log) {
            return log.find("station unit on port sim-1: " + end) != std::string::npos;
        });
    };
    EXPECT_EQ(ends("failed"), 1);
    EXPECT_EQ(ends("passed"), 1);
}

}  // namespace
}  // namespace mira::test
