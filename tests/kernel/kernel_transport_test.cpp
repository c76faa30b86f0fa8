// The hidapi transport on a real kernel's HID stack (hidraw over uhid), against the virtual
// adapter of uhid_adapter.c: report IDs both ways, time limits, and a device that leaves the bus
// and comes back under another identity. Runs inside the VM that tests/kernel/run boots. The
// figures it prints are measurements, not checks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "tests/kernel/kernel_fixture.h"
#include "updater/wizard.h"
#include "usb/open_device.h"

namespace mira::kernel {
namespace {

// The loader's wire layout, written out here rather than taken from the protocol code.
constexpr uint8_t kSync = 0xA4, kGetVersion = 0xA6, kRunApRom = 0xAB;

// A 65-byte loader report: report ID 0, then the packet.
void LoaderReport(uint8_t (&out)[65], uint8_t command, uint32_t number) {
    std::memset(out, 0, sizeof out);
    out[1] = command;
    std::memcpy(out + 5, &number, 4);
    std::memcpy(out + 9, &number, 4);
}

TEST_F(KernelHid, ReportsMakeTheRoundTripThroughHidraw) {
    StartAdapter(VIDPID_LDROM);
    const auto listed = bus.Enumerate(VIDPID_LDROM.vid);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].productId, VIDPID_LDROM.pid);
    auto dev = bus.Open(listed[0]);
    ASSERT_TRUE(dev);

    constexpr int kRounds = 1000;
    std::vector<double> us;
    uint32_t number = 1;
    for (int i = 0; i < kRounds; ++i, number += 2) {
        uint8_t out[65];
        LoaderReport(out, i == 0 ? kSync : kGetVersion, number);
        const uint64_t t0 = MonoUs();
        ASSERT_TRUE(dev->Write(out, sizeof out)) << "report " << i;
        uint8_t in[65] = {};
        const HidReadResult r = dev->Read(in, sizeof in, 2000);
        us.push_back(static_cast<double>(MonoUs() - t0));
        ASSERT_EQ(r.status, HidReadStatus::Ok) << "report " << i;
        ASSERT_EQ(r.length, 65u);
        ASSERT_EQ(in[0], 0) << "a loader reply carries report ID 0 in front";
        ASSERT_EQ(in[1] | in[2] << 8, Sum16(out + 1, 64)) << "report " << i;
        ASSERT_EQ(Le32(in + 5), number + 1) << "report " << i;
    }
    std::sort(us.begin(), us.end());
    const double mean = std::accumulate(us.begin(), us.end(), 0.0) / us.size();
    std::printf(
        "MEASURE round trip (65-byte write + 64-byte reply) over %d reports: mean %.0f us, "
        "min %.0f, median %.0f, p95 %.0f, max %.0f\n",
        kRounds, mean, us.front(), us[us.size() / 2], us[us.size() * 95 / 100], us.back());

    // Nothing else is on its way: a read with nothing sent times out instead of failing.
    uint8_t in[65];
    const uint64_t t0 = MonoUs();
    EXPECT_EQ(dev->Read(in, sizeof in, 200).status, HidReadStatus::Timeout);
    EXPECT_GE(MonoUs() - t0, 150000u) << "the time limit was not waited out";
}

TEST_F(KernelHid, ALeavingDeviceFailsItsHandleAndComesBackWithNumberedReports) {
    StartAdapter(VIDPID_LDROM);
    DeviceHandle loader = OpenDeviceUsb(ctx, VIDPID_LDROM.vid, VIDPID_LDROM.pid);
    ASSERT_TRUE(loader);
    EXPECT_FALSE(OpenDeviceUsb(ctx, VIDPID_MIRA.vid, VIDPID_MIRA.pid))
        << "the application is not up yet";

    uint8_t out[65];
    LoaderReport(out, kRunApRom, 1);
    ASSERT_TRUE(loader->Write(out, sizeof out));
    // The loader leaves the bus: the old handle fails instead of waiting out its limit.
    uint8_t in[65];
    EXPECT_EQ(loader->Read(in, sizeof in, 3000).status, HidReadStatus::Error);
    EXPECT_FALSE(loader->Write(out, sizeof out)) << "a write to a departed device succeeded";

    ASSERT_TRUE(WaitListed(VIDPID_MIRA, 5000)) << "the application did not come back";
    EXPECT_FALSE(WaitListed(VIDPID_LDROM, 0));
    DeviceHandle app = OpenDeviceUsb(ctx, VIDPID_MIRA.vid, VIDPID_MIRA.pid);
    ASSERT_TRUE(app);
    // Input reports keep their report ID 0x01.
    uint8_t report[64] = {};
    const HidReadResult r = app->Read(report, sizeof report, 2000);
    ASSERT_EQ(r.status, HidReadStatus::Ok);
    EXPECT_EQ(r.length, 64u);
    EXPECT_EQ(report[0], 0x01);
    // A 32-byte command report with its ID 0x05 arrives whole (Quit20).
    const uint8_t quit20[32] = {0x05, 0x04, 0x01, 0x20, 0x2A, 0x00};
    EXPECT_TRUE(app->Write(quit20, sizeof quit20));
    app.reset();
    loader.reset();
    EXPECT_TRUE(
        AdapterDid({"loader run_aprom", "destroy loader", "create app", "app cmd 04 20 len=32"}));
}

}  // namespace
}  // namespace mira::kernel
