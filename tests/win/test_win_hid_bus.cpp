// The HID bus on SetupAPI and the HID class, on whatever HID interfaces the system has (under
// Wine: its own). Without the adapter only the listing, opening and the time limit of a read
// can be seen here; the report layout and the read's outcomes are tested through their pure
// parts (tests/test_win_report_layout.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <set>

#include "backends/win/win_hid_bus.h"

namespace mira::test {
namespace {

TEST(WinHidBus, EachVendorsListingIsTheSystemsListingFilteredAndStable) {
    const std::vector<HidInterfaceInfo> all = ListHidInterfaces();
    std::printf("[ HID      ] %zu interface(s)\n", all.size());
    std::set<uint16_t> vendors;
    for (const HidInterfaceInfo& i : all) {
        std::printf("[ HID      ] %04x:%04x %s\n", i.vendorId, i.productId, i.path.c_str());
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
        }
        EXPECT_EQ(bus.Enumerate(vendor).size(), listed.size());  // one listing per call
    }
    // The adapter's vendor is absent here: an empty listing, not an error.
    if (!vendors.count(0x2f7b)) {
        EXPECT_TRUE(bus.Enumerate(0x2f7b).empty());
    }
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
