// Several virtual adapters on the bus at once, each with a physical-path string of its own, as a
// station on a production line sees them: hidapi lists each, and each is known by its own port.
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/station_unit.h"
#include "tests/kernel/kernel_fixture.h"

namespace mira::kernel {
namespace {
namespace fs = std::filesystem;

class KernelStation : public KernelHid {
  protected:
    static constexpr size_t kUnits = 8;

    void TearDown() override {
        for (auto& unit : units) unit.Stop();
        KernelHid::TearDown();
    }

    static std::string Phys(size_t i) { return "uhid-station/" + std::to_string(i + 1); }
    fs::path UnitDir(size_t i) const { return workDir / ("unit" + std::to_string(i + 1)); }

    // Starts every unit, each with its own physical path and folder: in its loader, but the last
    // inApp of them running their application.
    void StartUnits(size_t inApp = 0) {
        for (size_t i = 0; i < kUnits; ++i) {
            fs::create_directories(UnitDir(i));
            const char* start = i + inApp >= kUnits ? "app" : "loader";
            ASSERT_TRUE(units[i].Start(UnitDir(i), {"--start", start, "--phys", Phys(i)}))
                << "uhid_adapter " << i + 1;
        }
    }

    // The interfaces of identity hidapi lists, once there are want of them (or after 5 s).
    std::vector<HidInterfaceInfo> Listed(VidPid identity, size_t want) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::vector<HidInterfaceInfo> found;
            for (auto& info : bus.Enumerate(identity.vid))
                if (info.productId == identity.pid) found.push_back(info);
            if (found.size() >= want || std::chrono::steady_clock::now() >= end) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::array<VirtualAdapter, kUnits> units;
};

TEST_F(KernelStation, AdaptersAtOnceAreListedEachOnAPortOfItsOwn) {
    StartUnits();
    const std::vector<HidInterfaceInfo> loaders = Listed(VIDPID_LDROM, kUnits);
    ASSERT_EQ(loaders.size(), kUnits);
    // A uhid device passes no USB device in sysfs: hidapi's bus gives its HID_PHYS as its port.
    std::set<std::string> ports;
    for (const HidInterfaceInfo& info : loaders) ports.insert(info.port);
    std::set<std::string> expected;
    for (size_t i = 0; i < kUnits; ++i) expected.insert(Phys(i));
    EXPECT_EQ(ports, expected);
}

// The station program itself over the real HID stack: eight adapters at once through hidapi, each
// written with exactly the image, each a passed line of station.csv and a log of its own, and each
// back in its application at the end.
TEST_F(KernelStation, TheStationUpdatesAdaptersAtOnce) {
    const fs::path updater = SiblingProgram("mira-updater");
    if (!fs::exists(updater)) GTEST_SKIP() << updater << " is not in the VM";
    std::vector<uint8_t> firmware(7000);
    uint32_t x = 777;
    for (auto& b : firmware) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    const fs::path hex = workDir / "firmware.hex";
    std::FILE* f = std::fopen(hex.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(HexText(firmware).c_str(), f);
    std::fclose(f);
    const fs::path run = workDir / "run";
    fs::create_directories(run);
    // Two of them running their application: the station takes each into its loader first, and
    // each stays the same unit across the switch while the others write.
    StartUnits(2);
    ASSERT_EQ(Listed(VIDPID_LDROM, kUnits - 2).size(), kUnits - 2);
    ASSERT_EQ(Listed(VIDPID_MIRA, 2).size(), 2u);

    const uint64_t t0 = MonoUs();
    const int rc = RunProgram(updater,
                              {"--station", "--count", std::to_string(kUnits), "--firmware",
                               hex.string(), "--work-dir", "."},
                              run, workDir / "output.txt", 120000);
    const double seconds = (MonoUs() - t0) / 1e6;

    const std::string output = ReadText(workDir / "output.txt");
    EXPECT_EQ(Listed(VIDPID_MIRA, kUnits).size(), kUnits) << "not every adapter is back";
    EXPECT_EQ(rc, 0) << output;
    const std::string tally = "station: " + std::to_string(kUnits) + " units, " +
                              std::to_string(kUnits) + " passed, 0 failed";
    EXPECT_NE(output.find(tally), std::string::npos) << output;
    for (size_t i = 0; i < kUnits; ++i)
        EXPECT_EQ(ReadBytes(UnitDir(i) / "flash.bin"), firmware) << "unit " << i + 1;

    // The header, then one passed line per unit with the image's sum, each on its own port.
    const std::string csv = ReadText(run / "station.csv");
    std::vector<std::string> lines;
    for (size_t at = 0; at < csv.size();) {
        const size_t end = csv.find('\n', at);
        lines.push_back(csv.substr(at, end - at));
        at = end == std::string::npos ? csv.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), kUnits + 1) << csv;
    EXPECT_EQ(lines[0],
              "start,duration_s,port,firmware_version,firmware_sum,reported_sum,outcome,"
              "cause,station,unit_id,serial,adapter_before,mark");
    char sums[32];
    std::snprintf(sums, sizeof sums, ",0x%04x,0x%04x,passed,",
                  Sum16(firmware.data(), firmware.size()), Sum16(firmware.data(), firmware.size()));
    std::set<std::string> ports;
    for (size_t k = 1; k < lines.size(); ++k) {
        EXPECT_NE(lines[k].find(sums), std::string::npos) << lines[k];
        const size_t a = lines[k].find(',', lines[k].find(',') + 1) + 1;
        ports.insert(lines[k].substr(a, lines[k].find(',', a) - a));
    }
    std::set<std::string> expected;
    for (size_t i = 0; i < kUnits; ++i) expected.insert(Phys(i));
    EXPECT_EQ(ports, expected) << csv;

    // A log per unit in station/, named after its port, that ends on the unit's success.
    for (size_t i = 0; i < kUnits; ++i) {
        const std::string tail = "-" + FileSafePort(Phys(i)) + ".htm";
        std::string log;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(run / "station", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > tail.size() && name.ends_with(tail)) log = ReadText(entry.path());
        }
        char final[64];
        std::snprintf(final, sizeof final, "<h1>Final-ckSum 0x%04x SUCCESS</h1>",
                      Sum16(firmware.data(), firmware.size()));
        EXPECT_NE(log.find(final), std::string::npos) << "the log of the unit on " << Phys(i);
    }
    std::printf("MEASURE mira-updater --station: %zu adapters of %zu bytes, %.2f s (exit %d)\n",
                kUnits, firmware.size(), seconds, rc);
}

}  // namespace
}  // namespace mira::kernel
