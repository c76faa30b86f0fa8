// The HID bus seam's contract (usb/hid_bus.h), one typed suite over the buses the tests and
// --simulate stand real adapters on: the simulated bus with one adapter, and the station's rack
// (every adapter on a bus of its own behind one listing). A backend B, made on the test's clock:
//     HidBus& Bus();
//     void Unplug();                          // the adapter leaves for good
//     void PlugIn(const std::string& mode);   // a new adapter in "loader" or "app" mode
// and it starts with one adapter in its loader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loader/loader_packets.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "sim/sim_rack.h"
#include "sim/virtual_clock.h"
#include "usb/device_ids.h"

namespace mira::test {
namespace {

class SimBusBackend {
  public:
    explicit SimBusBackend(VirtualClock& clock) : bus_(clock) { PlugIn("loader"); }
    HidBus& Bus() { return bus_; }
    void Unplug() { bus_.Detach(device_->model()); }
    void PlugIn(const std::string& mode) { device_.emplace(bus_, mode); }

  private:
    SimHidBus bus_;
    std::optional<SimMiraDevice> device_;
};

class RackBackend {
  public:
    explicit RackBackend(VirtualClock& clock)
        : rack_(
              1, [&clock](size_t) -> Clock& { return clock; }, "loader") {}
    HidBus& Bus() { return rack_; }
    void Unplug() { rack_.Unplug(0); }
    void PlugIn(const std::string& mode) { rack_.PlugIn(0, mode); }

  private:
    SimRack rack_;
};

template <class B>
class HidBusContract : public ::testing::Test {
  protected:
    // The loader's one listed interface.
    HidInterfaceInfo Loader() {
        const std::vector<HidInterfaceInfo> listed = bus.Enumerate(VIDPID_LDROM.vid);
        EXPECT_EQ(listed.size(), 1u);
        return listed.empty() ? HidInterfaceInfo{} : listed[0];
    }

    VirtualClock clock;
    B backend{clock};
    HidBus& bus = backend.Bus();
};

using Buses = ::testing::Types<SimBusBackend, RackBackend>;
TYPED_TEST_SUITE(HidBusContract, Buses);

TYPED_TEST(HidBusContract, ListsTheAdapterUnderItsVendorWithAPlaceTheSameEachTime) {
    const std::vector<HidInterfaceInfo> first = this->bus.Enumerate(VIDPID_LDROM.vid);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].vendorId, VIDPID_LDROM.vid);
    EXPECT_EQ(first[0].productId, VIDPID_LDROM.pid);
    EXPECT_FALSE(first[0].path.empty());
    EXPECT_FALSE(first[0].port.empty());
    const std::vector<HidInterfaceInfo> again = this->bus.Enumerate(VIDPID_LDROM.vid);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].path, first[0].path);
    EXPECT_EQ(again[0].port, first[0].port);
    EXPECT_TRUE(this->bus.Enumerate(VIDPID_MIRA.vid).empty());  // another vendor's listing
}

TYPED_TEST(HidBusContract, AnOpenInterfaceTakesAWholeReportAndTimesOutWhenNothingIsDue) {
    std::unique_ptr<HidDevice> device = this->bus.Open(this->Loader());
    ASSERT_NE(device, nullptr);
    uint8_t packet[kLoaderReportLen];
    BuildCommandPacket(packet, CMD_SYNC_PACKNO, 1);
    PutPacketU32(packet, 8, 1);
    ASSERT_TRUE(device->Write(packet, sizeof packet));

    // Byte 0 is the report ID (0: the loader numbers none); the loader echoes the packet's sum
    // and answers packet N with N + 1.
    uint8_t reply[kLoaderReportLen + 8];
    std::memset(reply, 0xEE, sizeof reply);
    HidReadResult r = device->Read(reply, sizeof reply, 1000);
    ASSERT_EQ(r.status, HidReadStatus::Ok);
    EXPECT_EQ(r.length, kLoaderReportLen);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(PacketU16(reply, 0), PacketSum(packet));
    EXPECT_EQ(PacketU32(reply, 4), 2u);
    EXPECT_EQ(reply[kLoaderReportLen], 0xEE);  // nothing past the report

    // Nothing more is due: a time-out, not an error, at its limit, and the buffer as it was.
    std::memset(reply, 0xEE, sizeof reply);
    const uint64_t before = this->clock.NowMs();
    r = device->Read(reply, sizeof reply, 100);
    EXPECT_EQ(r.status, HidReadStatus::Timeout);
    EXPECT_EQ(this->clock.NowMs() - before, 100u);
    EXPECT_EQ(reply[0], 0xEE);
}

TYPED_TEST(HidBusContract, AnUnpluggedAdapterLeavesTheListingAndItsHandleFailsAtOnce) {
    const HidInterfaceInfo loader = this->Loader();
    std::unique_ptr<HidDevice> device = this->bus.Open(loader);
    ASSERT_NE(device, nullptr);
    this->backend.Unplug();

    EXPECT_TRUE(this->bus.Enumerate(VIDPID_LDROM.vid).empty());
    EXPECT_EQ(this->bus.Open(loader), nullptr);
    uint8_t report[kLoaderReportLen] = {};
    const uint64_t before = this->clock.NowMs();
    EXPECT_EQ(device->Read(report, sizeof report, 5000).status, HidReadStatus::Error);
    EXPECT_EQ(this->clock.NowMs(), before);  // at once, not at the limit
    EXPECT_FALSE(device->Write(report, sizeof report));

    // A new adapter there is another device: the old handle stays dead, a new open reaches it.
    this->backend.PlugIn("app");
    const std::vector<HidInterfaceInfo> app = this->bus.Enumerate(VIDPID_MIRA.vid);
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(app[0].productId, VIDPID_MIRA.pid);
    EXPECT_FALSE(device->Write(report, sizeof report));
    EXPECT_NE(this->bus.Open(app[0]), nullptr);
}

}  // namespace
}  // namespace mira::test
