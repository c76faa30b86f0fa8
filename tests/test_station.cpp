// The station on simulated adapters, each on a virtual clock of its own: units run at once on
// threads of their own, each on its own device, and each finished unit gets its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/command_line.h"
#include "base/trace_log.h"
#include "firmware/hex_image.h"
#include "firmware/local_ftp.h"
#include "loader/loader_packets.h"
#include "sim/own_context.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "sim/sim_rack.h"
#include "sim/virtual_clock.h"
#include "station/station.h"
#include "station/station_record.h"
#include "station/station_unit.h"

#include "tests/station_fixture.h"

namespace mira::test {
namespace {

TEST_F(StationTest, ThreeAdaptersAtOnceEachOnItsOwnDeviceOneFailsWithItsCause) {
    Make(3, 3);
    ASSERT_TRUE(rack_->model(1).ApplyFault("wrong-final-sum"));
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd());

    ASSERT_EQ(recorder_.finished.size(), 3u);
    std::map<std::string, Finished> byPort;
    for (const Finished& f : recorder_.finished) byPort[f.port] = f;
    EXPECT_TRUE(byPort["sim-1"].passed);
    EXPECT_TRUE(byPort["sim-3"].passed);
    EXPECT_FALSE(byPort["sim-2"].passed);
    EXPECT_NE(byPort["sim-2"].text.find("failed: Final-ckSum returned"), std::string::npos)
        << byPort["sim-2"].text;
    EXPECT_EQ(station_->ExitCode(), 1);
    EXPECT_EQ(station_->Tally().TallyLine(), "station: 3 units, 2 passed, 1 failed");
    for (size_t k = 0; k < 3; ++k) ExpectOwnTransfer(k);

    const std::vector<std::string> lines = CsvLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kStationCsvHeader);
    std::map<std::string, std::string> outcome;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t third = lines[i].find(',', lines[i].find(',') + 1);
        const std::string port =
            lines[i].substr(third + 1, lines[i].find(',', third + 1) - third - 1);
        outcome[port] = lines[i];
    }
    // The file's own sum is the one checked; the faulty adapter reported one more.
    uint32_t sum = 0;
    for (uint8_t b : image_.bytes) sum += b;
    char sums[64];
    std::snprintf(sums, sizeof sums, ",0x%04x,0x%04x,", sum & 0xFFFF, sum & 0xFFFF);
    EXPECT_NE(outcome["sim-1"].find(std::string(sums) + "passed,"), std::string::npos)
        << outcome["sim-1"];
    std::snprintf(sums, sizeof sums, ",0x%04x,0x%04x,", sum & 0xFFFF, (sum + 1) & 0xFFFF);
    EXPECT_NE(outcome["sim-2"].find(std::string(sums) + "failed,Final-ckSum returned"),
              std::string::npos)
        << outcome["sim-2"];
    // Each unit's trace in a log of its own; the summary log names each unit's end.
    size_t unitLogs = 0;
    for (const auto& entry : fs::directory_iterator(workDir_ / "station"))
        unitLogs += entry.path().extension() == ".htm";
    EXPECT_EQ(unitLogs, 3u);
    const std::string log = ReadFile(workDir_ / "log.htm");
    EXPECT_NE(log.find(" unit sim-2: failed: Final-ckSum returned"), std::string::npos);
    EXPECT_NE(log.find(" station: firmware mira_v231.hex, checksum 0x"), std::string::npos);
    EXPECT_NE(log.find(" station: 3 units, 2 passed, 1 failed"), std::string::npos);
    EXPECT_EQ(log.find("station: station:"), std::string::npos);
}

TEST_F(StationTest, OnTheWindowsPageItLogsBesideTheUnitsAndLeavesTheWindowsLogInPlace) {
    // The window's own run holds log.htm open while its station page runs.
    TraceLogger windowLog;
    windowLog.Open();
    windowLog.Log(" window: before the station page\n");
    Make(1, 1, "loader", [](StationSetup& setup) { setup.logBesideUnits = true; });
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd());
    station_.reset();
    windowLog.Log(" window: after the station page\n");
    windowLog.Close();

    const std::string window = ReadFile(workDir_ / "log.htm");
    EXPECT_NE(window.find(" window: before the station page"), std::string::npos);
    EXPECT_NE(window.find(" window: after the station page"), std::string::npos);
    EXPECT_EQ(window.find(" station: started"), std::string::npos);
    EXPECT_FALSE(fs::exists(workDir_ / "log-1.htm"));
    std::vector<fs::path> pageLogs;
    for (const auto& entry : fs::directory_iterator(workDir_ / "station"))
        if (entry.path().filename().string().rfind("page-", 0) == 0)
            pageLogs.push_back(entry.path());
    ASSERT_EQ(pageLogs.size(), 1u);
    const std::string page = ReadFile(pageLogs[0]);
    EXPECT_NE(page.find(" station: started"), std::string::npos);
    EXPECT_NE(page.find(" station: 1 unit, 1 passed, 0 failed"), std::string::npos) << page;
    const std::string named = "its log is station/" + pageLogs[0].filename().string();
    EXPECT_NE(std::find(recorder_.notes.begin(), recorder_.notes.end(), named),
              recorder_.notes.end());
}

TEST_F(StationTest, StopDuringAWriteLetsItFinishAndStartsNoOther) {
    Make(2);
    rack_->Unplug(1);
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
    ASSERT_TRUE(TickUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return reached;
    }));
    station_->RequestStop();
    rack_->PlugIn(1, "loader");
    for (int i = 0; i < 30; ++i) {
        station_->Tick();
        clock_.Advance(100);
    }
    EXPECT_FALSE(station_->Done());  // the write in flight holds it
    {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(recorder_.finished.size(), 1u);
    EXPECT_TRUE(recorder_.finished[0].passed) << recorder_.finished[0].text;
    ExpectOwnTransfer(0);
    EXPECT_EQ(rack_->model(1).writeCount(), 0);
    EXPECT_EQ(CsvLines().size(), 2u);
    EXPECT_EQ(station_->ExitCode(), 0);
}

TEST_F(StationTest, CountEndsTheStationAfterThatManyUnits) {
    Make(3, 2);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(recorder_.finished.size(), 2u);
    EXPECT_EQ(rack_->model(2).writeCount(), 0);  // the third was never started
    EXPECT_EQ(station_->Tally().TallyLine(), "station: 2 units, 2 passed, 0 failed");
    EXPECT_EQ(CsvLines().size(), 3u);
}

TEST_F(StationTest, AUnitIsTakenAgainOnlyAfterItWasUnplugged) {
    Make(1);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 1; }));
    EXPECT_TRUE(recorder_.finished[0].passed) << recorder_.finished[0].text;
    // Back in its application on the same port: the same unit, left alone.
    for (int i = 0; i < 50; ++i) {
        station_->Tick();
        clock_.Advance(100);
    }
    EXPECT_EQ(station_->Tally().InFlight(), 0u);
    EXPECT_EQ(rack_->model(0).mode(), "app");
    rack_->Unplug(0);
    for (int i = 0; i < 25; ++i) {
        station_->Tick();
        clock_.Advance(100);
    }
    // The next unit comes in running its application: taken into its loader first.
    rack_->PlugIn(0, "app");
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 2; }));
    EXPECT_TRUE(recorder_.finished[1].passed) << recorder_.finished[1].text;
    ExpectOwnTransfer(0);
    station_->RequestStop();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(CsvLines().size(), 3u);
}

TEST_F(StationTest, TheIndexFetchedAgainBetweenUnitsIsTakenAndAFailedFetchKeepsTheFirmware) {
    const fs::path server = workDir_ / "server";
    fs::create_directories(server / "quarnhex");
    fs::copy_file(kFirmware, server / "mira_v231.hex");
    WriteFile(server / "quarnhex/upg.txt", "KV_MIRAOEM,v2.31,0x0749,mira_v231.hex\n");
    Make(3);
    rack_->Unplug(1);
    rack_->Unplug(2);
    LocalFtpClientFactory local;
    StationSetup setup;
    setup.clock = &clock_;
    setup.bus = rack_.get();
    setup.ftp = &local;
    setup.serverAddress = FileUrl(server);
    setup.unitClock = [this](const std::string& port) -> Clock& {
        return *clocks_[port.back() - '1'];
    };
    station_ = std::make_unique<Station>(std::move(setup), recorder_);
    std::string error;
    ASSERT_TRUE(station_->Start(error)) << error;
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 1; }));

    // Ten minutes on, a new index: the next unit is written from it.
    WriteFile(server / "quarnhex/upg.txt", "KV_MIRAOEM,v2.32,0x0749,mira_v231.hex\n");
    clock_.Advance(kStationIndexEveryMs);
    rack_->PlugIn(1, "loader");
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 2; }));
    // Ten minutes more, and the server has no index: the firmware in hand stays.
    fs::remove(server / "quarnhex/upg.txt");
    clock_.Advance(kStationIndexEveryMs);
    rack_->PlugIn(2, "loader");
    ASSERT_TRUE(TickUntil([&] { return recorder_.finished.size() == 3; }));
    station_->RequestStop();
    ASSERT_TRUE(RunToEnd());

    for (const Finished& f : recorder_.finished) EXPECT_TRUE(f.passed) << f.port << f.text;
    const std::vector<std::string> lines = CsvLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find(",sim-1,v2.31,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",sim-2,v2.32,"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(",sim-3,v2.32,"), std::string::npos) << lines[3];
    const auto noted = [&](const std::string& start) {
        return std::any_of(recorder_.notes.begin(), recorder_.notes.end(),
                           [&](const std::string& n) { return n.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(noted("index fetched again: firmware v2.32, checksum 0x0749 for the next units"));
    EXPECT_TRUE(std::any_of(recorder_.notes.begin(), recorder_.notes.end(), [](const auto& n) {
        return n.find("The firmware in hand (v2.32) stays.") != std::string::npos;
    }));
}

TEST_F(StationTest, WithoutFirmwareItDoesNotStartAndWritesNoRecord) {
    Make(1);
    StationSetup setup;
    setup.clock = &clock_;
    setup.bus = rack_.get();
    setup.firmwareFile = (workDir_ / "missing.hex").string();
    station_ = std::make_unique<Station>(std::move(setup), recorder_);
    std::string error;
    EXPECT_FALSE(station_->Start(error));
    EXPECT_NE(error.find("missing.hex"), std::string::npos) << error;
    EXPECT_NE(error.find("--firmware"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(workDir_ / "station.csv"));
    for (int i = 0; i < 5; ++i) station_->Tick();
    EXPECT_EQ(rack_->model(0).writeCount(), 0);
}

// A unit's pass and cause are its run's result: the failing step's cause and words, and what it
// wrote; no page and no box is read to learn them.
TEST(StationUnitTest, TheRecordIsTheRunsResult) {
    struct Case {
        const char* mode;  // "": nothing plugged in
        const char* fault;
        RunEnd end;
        FailureCause cause;
        const char* causeHas;
        bool wrote;
    };
    const Case cases[] = {
        {"loader", "", RunEnd::Done, FailureCause::None, "", true},
        {"app", "", RunEnd::Done, FailureCause::None, "", true},
        {"loader", "wrong-final-sum", RunEnd::Failed, FailureCause::FinalSumMismatch,
         "Final-ckSum returned", true},
        {"loader", "silent-loader", RunEnd::Failed, FailureCause::LoaderSilent, "0x", true},
        {"app", "slow-loader", RunEnd::Failed, FailureCause::NoUpdateMode, "timeout", false},
        {"", "", RunEnd::Failed, FailureCause::AdapterGone, "VIDPID Uknow", false},
    };
    OwnContext reader;
    auto firmware = std::make_shared<StationFirmware>();
    ASSERT_TRUE(ReadHexFile(reader, kFirmware, firmware->image));
    firmware->expectedSum = ImageSum16(firmware->image);
    firmware->version = "mira_v231.hex";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.fault);
        VirtualClock clock;
        SimHidBus bus(clock);
        std::unique_ptr<SimMiraDevice> adapter;
        if (*c.mode) adapter = std::make_unique<SimMiraDevice>(bus, c.mode);
        if (*c.fault) {
            ASSERT_TRUE((*adapter)->ApplyFault(c.fault));
        }
        OwnContext own{{&clock, &bus, nullptr, {}}};
        StationUnitRecord record;
        const RunResult r = UpdateUnit(own, *firmware, record);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(static_cast<int>(r.cause), static_cast<int>(c.cause));
        EXPECT_NE(r.causeText.find(c.causeHas), std::string::npos) << r.causeText;
        EXPECT_EQ(r.causeText.find('\n'), std::string::npos);
        if (r.Done()) {
            EXPECT_EQ(r.image.kind, WrittenKind::FirmwareFile);
            EXPECT_EQ(r.image.name, "mira_v231.hex");
            EXPECT_TRUE(record.reportedKnown);
            EXPECT_EQ(record.reportedSum, firmware->expectedSum);
        }
        EXPECT_EQ(r.wroteSomething, c.wrote);
    }
}

TEST(StationUnitTest, PortsBecomeFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"1-2.3", "1-2.3"},
        {"usb-0000:00:14.0-2/input0", "usb-0000_00_14.0-2_input0"},
        {"6&2C1B2F0&0&2", "6_2C1B2F0_0_2"},
        {"sim-12", "sim-12"},
    };
    for (const auto& [port, name] : cases) EXPECT_EQ(FileSafePort(port), name) << port;
}

TEST(StationCommandLine, TheStationsOptionsAndTheirBounds) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        size_t count, adapters;
    };
    const Case cases[] = {
        {{"--station", "--simulate=16", "--count", "3"}, true, 3, 16},
        {{"--station", "--simulate=1", "--count=1"}, true, 1, 1},
        {{"--station", "--simulate=3", "--simulate-fault", "no-c4@2"}, true, 0, 3},
        {{"--station", "--simulate=loader"}, true, 0, 0},
        {{"--station", "--simulate=64", "--count", "64"}, true, 64, 64},
        {{"--station", "--simulate=65"}, false, 0, 0},
        {{"--station", "--simulate=0"}, false, 0, 0},
        {{"--station", "--count", "0"}, false, 0, 0},
        {{"--station", "--count=2x"}, false, 0, 0},
        {{"--station", "--count"}, false, 0, 0},
        {{"--count", "2"}, false, 0, 0},
        {{"--station", "--command", "update-all"}, false, 0, 0},
        {{"--simulate=2", "--command", "update-all"}, false, 0, 0},
        {{"--station", "--scan", "--station-name", "line-4"}, true, 0, 0},
        {{"--station", "--station-name="}, false, 0, 0},
        {{"--station", "--station-name"}, false, 0, 0},
        {{"--station", "--hold-after", "1", "--release", "1-2.3", "--keep-unit-logs=0"},
         true,
         0,
         0},
        {{"--station", "--hold-after", "0"}, false, 0, 0},
        {{"--station", "--keep-unit-logs", "many"}, false, 0, 0},
        {{"--station", "--release="}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const CommandLine cl = ParseCommandLine(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(cl.error.empty(), c.ok) << cl.error;
        if (!c.ok) continue;
        EXPECT_TRUE(cl.station);
        EXPECT_EQ(cl.count, c.count);
        EXPECT_EQ(SimulatedAdapterCount(cl.simulate), c.adapters);
    }
}

}  // namespace
}  // namespace mira::test
