// Several virtual adapters on the bus at once, each with a physical-path string of its own, as a
// station on a production line sees them: hidapi lists each, and each is known by its own port.
#include <array>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/station_port.h"
#include "tests/kernel/kernel_fixture.h"

namespace mira::kernel {
namespace {
namespace fs = std::filesystem;

class KernelStation : public KernelHid {
  protected:
    static constexpr size_t kUnits = 3;

    void TearDown() override {
        for (auto& unit : units) unit.Stop();
        KernelHid::TearDown();
    }

    static std::string Phys(size_t i) { return "uhid-station/" + std::to_string(i + 1); }
    fs::path UnitDir(size_t i) const { return workDir / ("unit" + std::to_string(i + 1)); }

    // Starts every unit in its loader, each with its own physical path and folder.
    void StartUnits(std::vector<std::string> args = {}) {
        for (size_t i = 0; i < kUnits; ++i) {
            fs::create_directories(UnitDir(i));
            std::vector<std::string> all{"--start", "loader", "--phys", Phys(i)};
            all.insert(all.end(), args.begin(), args.end());
            ASSERT_TRUE(units[i].Start(UnitDir(i), all)) << "uhid_adapter " << i + 1;
        }
    }

    // The loader interfaces hidapi lists, once there are want of them (or after 5 s).
    std::vector<HidInterfaceInfo> ListedLoaders(size_t want) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::vector<HidInterfaceInfo> loaders;
            for (auto& info : bus.Enumerate(VIDPID_LDROM.vid))
                if (info.productId == VIDPID_LDROM.pid) loaders.push_back(info);
            if (loaders.size() >= want || std::chrono::steady_clock::now() >= end) return loaders;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::array<VirtualAdapter, kUnits> units;
};

TEST_F(KernelStation, AdaptersAtOnceAreListedEachOnAPortOfItsOwn) {
    StartUnits();
    const std::vector<HidInterfaceInfo> loaders = ListedLoaders(kUnits);
    ASSERT_EQ(loaders.size(), kUnits);
    std::set<std::string> ports;
    for (const HidInterfaceInfo& info : loaders) {
        // A uhid device passes no USB device in sysfs: its port is its HID_PHYS.
        const std::string port = LinuxHidrawPort(info.path);
        ports.insert(port);
        if (!info.port.empty()) EXPECT_EQ(info.port, port) << info.path;
    }
    std::set<std::string> expected;
    for (size_t i = 0; i < kUnits; ++i) expected.insert(Phys(i));
    EXPECT_EQ(ports, expected);
}

}  // namespace
}  // namespace mira::kernel
