// The HID bus on SetupAPI and the HID class, on whatever HID interfaces the system has (under
// Wine: its own). Without the adapter only the listing, opening and the time limit of a read
// can be seen here; the report layout and the read's outcomes are tested through their pure
// parts (tests/test_win_report_layout.cpp).
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <chrono>
#include <set>

#include "backends/win/win_hid_bus.h"
#include "backends/win/win_text.h"
#include "usb/device_port.h"

namespace mira::test {
namespace {

TEST(WinHidBus, EachVendorsListingIsTheSystemsListingFilteredAndStable) {
    const std::vector<HidInterfaceInfo> all = ListHidInterfaces();
    std::printf("[ HID      ] %zu interface(s)\n", all.size());
    std::set<uint16_t> vendors;
    for (const HidInterfaceInfo& i : all) {
        std::printf("[ HID      ] %04x:%04x %s port \"%s\"\n", i.vendorId, i.productId,
                    i.path.c_str(), i.port.c_str());
        EXPECT_FALSE(i.path.empty());
        vendors.insert(i.vendorId);
    }
    WinHidBus bus;
    for (uint16_t vendor : vendors) {
        SCOPED_TRACE(vendor);
        std::vector<HidInterfaceInfo> expected;
        for (const HidInterfaceInfo& i : all)
            if (i.vendorId == vendor) expected.push_back(i);
        const auto listed = bus.Enumerate(vendor);
        ASSERT_EQ(listed.size(), expected.size());
        for (size_t k = 0; k < listed.size(); ++k) {
            EXPECT_EQ(listed[k].path, expected[k].path);
            EXPECT_EQ(listed[k].productId, expected[k].productId);
            EXPECT_EQ(listed[k].port, expected[k].port);  // a place on the bus, not a moment's
        }
        EXPECT_EQ(bus.Enumerate(vendor).size(), listed.size());  // one listing per call
    }
    // The adapter's vendor is absent here: an empty listing, not an error.
    if (!vendors.count(0x2f7b)) {
        EXPECT_TRUE(bus.Enumerate(0x2f7b).empty());
    }
}

// The walk up from each HID interface's device node, on the system's own nodes. Under Wine (8.0)
// they are its bus driver's HID children, on no USB device, and CM_Get_Parent names no parent,
// so the walk ends at the node itself there.
TEST(WinHidBus, TheWalkUpFromAHidInterfaceStartsAtItsNodeAndStopsAtItsUsbDevice) {
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    DWORD walked = 0;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        wchar_t id[512] = {};
        ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &device, id, 511, nullptr));
        const std::vector<std::string> chain = DeviceNodeChain(device.DevInst);
        std::string text;
        for (const std::string& node : chain) text += " <- " + node;
        std::printf("[ HID      ] %s\n", text.c_str());
        ASSERT_FALSE(chain.empty()) << Narrow(id);
        EXPECT_EQ(chain.front(), Narrow(id));
        EXPECT_LE(chain.size(), static_cast<size_t>(kDeviceChainLimit));
        std::set<std::string> distinct(chain.begin(), chain.end());
        EXPECT_EQ(distinct.size(), chain.size()) << "a node twice:" << text;
        // Only the last may be a whole USB device: the walk stops there.
        for (size_t k = 0; k + 1 < chain.size(); ++k) EXPECT_FALSE(IsWindowsUsbDeviceId(chain[k]));
        ++walked;
    }
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_TRUE(DeviceNodeChain(0xFFFFFFF0ul).empty());  // no such node
    if (walked == 0) GTEST_SKIP() << "no HID interface here";
}

TEST(WinHidBus, AReadFromASilentInterfaceEndsAtItsTimeLimit) {
    WinHidBus bus;
    int opened = 0;
    for (const HidInterfaceInfo& info : ListHidInterfaces()) {
        auto device = bus.Open(info);
        if (!device) continue;  // held exclusively (keyboards, mice) or without input reports
        ++opened;
        uint8_t buffer[65] = {0xEE};
        const auto start = std::chrono::steady_clock::now();
        const HidReadResult r = device->Read(buffer, sizeof buffer, 100);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        SCOPED_TRACE(info.path);
        EXPECT_LT(ms, 2000);
        if (r.status == HidReadStatus::Timeout) {
            EXPECT_GE(ms, 90);
            EXPECT_EQ(buffer[0], 0xEE);  // untouched
        }
    }
    if (opened == 0) GTEST_SKIP() << "no HID interface here could be opened";
}

TEST(WinHidBus, AnInterfaceThatIsGoneCannotBeOpened) {
    WinHidBus bus;
    EXPECT_EQ(bus.Open(HidInterfaceInfo{0x2f7b, 0x0ef1, "\\\\?\\hid#gone#0"}), nullptr);
    // Gone is not held: the welcome page must not tell the user to close another program.
    EXPECT_NE(bus.LastOpenError(), 0);
    EXPECT_NE(bus.LastOpenError(), kHidErrorAccessDenied);
}

// Only a refusal counts as held by another program; the rest keep their own codes.
TEST(WinHidBus, AccessDeniedAndASharingViolationMeanAnotherProgramHoldsTheAdapter) {
    EXPECT_EQ(HidOpenError(ERROR_ACCESS_DENIED), kHidErrorAccessDenied);
    EXPECT_EQ(HidOpenError(ERROR_SHARING_VIOLATION), kHidErrorAccessDenied);
    EXPECT_EQ(HidOpenError(ERROR_FILE_NOT_FOUND), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(HidOpenError(ERROR_GEN_FAILURE), static_cast<int>(ERROR_GEN_FAILURE));
    EXPECT_NE(HidOpenError(ERROR_INVALID_DATA), kHidErrorAccessDenied);
}

}  // namespace
}  // namespace mira::test
