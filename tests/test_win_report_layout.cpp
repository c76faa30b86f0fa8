// The pure half of the HID bus on Windows: reports fitted to the lengths HidP_GetCaps gives, and
// how an overlapped read that met its time limit ends. Runs on every platform.
#include <gtest/gtest.h>

#include "usb/win_report_layout.h"

namespace mira::test {
namespace {

TEST(WinReportLayout, OutputReportsArePaddedToTheDevicesLengthAndNeverCut) {
    const uint8_t loaderPacket[65] = {0x00, 0x01, 0x02};  // report ID 0, then 64 bytes
    // The vector starts with two stray bytes, so the equality check below also proves that a
    // successful fit replaces the old contents instead of appending to them.
    std::vector<uint8_t> out{9, 9};
    ASSERT_TRUE(FitOutputReport(loaderPacket, 65, 65, out));
    EXPECT_EQ(out, std::vector<uint8_t>(loaderPacket, loaderPacket + 65));

    const uint8_t adapterReport[] = {0x05, 0xAA, 0xBB};  // ID 5, shorter than the device's 64
    ASSERT_TRUE(FitOutputReport(adapterReport, 3, 64, out));
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out[0], 0x05);
    EXPECT_EQ(out[2], 0xBB);
    // Padding fills the report up to the device's length with zeros: 3 bytes given, 64 wanted, so
    // 64 - 3 = 61 zeros must follow the payload.
    EXPECT_EQ(std::count(out.begin() + 3, out.end(), 0), 61);

    struct Refused {
        // Three ways to be refused: a report longer than the device takes (66 into 65), an empty
        // report, and a device length of 0.
        size_t length, deviceLength;
    } refused[] = {{66, 65}, {0, 65}, {3, 0}};
    for (const Refused& r : refused) {
        std::vector<uint8_t> untouched{7};
        EXPECT_FALSE(FitOutputReport(loaderPacket, r.length, r.deviceLength, untouched))
            << r.length << " into " << r.deviceLength;
        EXPECT_EQ(untouched, std::vector<uint8_t>{7});
    }
}

TEST(WinReportLayout, AReadEndsOkTimedOutOrFailedAndOnlyOkTouchesTheBuffer) {
    uint8_t raw[65];
    // Each byte holds its own index, 0 to 64, so a copied byte shows where it came from and can't
    // be confused with the 0xEE (238) that fills the caller's buffer.
    for (int i = 0; i < 65; ++i) raw[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* what;
        OverlappedReadEnd end;
        size_t capacity;
        HidReadStatus status;
        size_t length;
        int errorCode;
    } cases[] = {
        {"a whole report, ID first", {true, false, 65, 0}, 65, HidReadStatus::Ok, 65, 0},
        {"cut to the caller's buffer", {true, false, 65, 0}, 10, HidReadStatus::Ok, 10, 0},
        {"completed while being cancelled: kept",
         {true, true, 65, 0},
         65,
         HidReadStatus::Ok,
         65,
         0},
        {"cancelled at the time limit", {false, true, 0, 995}, 65, HidReadStatus::Timeout, 0, 0},
        {"the device left", {false, false, 0, 1167}, 65, HidReadStatus::Error, 0, 1167},
        {"completed with nothing", {true, false, 0, 0}, 65, HidReadStatus::Timeout, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t buffer[65];
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);
        const HidReadResult r = FinishRead(c.end, raw, buffer, c.capacity);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.length, c.length);
        // The 995 of the cancelled read is dropped, because a timeout reports error 0, while the
        // 1167 of a real failure reaches the caller.
        EXPECT_EQ(r.errorCode, c.errorCode);
        // The loop covers all 65 bytes, not just the reported length. With a capacity of 10, bytes
        // 0 to 9 must match raw and bytes 10 to 64 must still be 0xEE, so a write past the
        // capacity shows up.
        for (size_t i = 0; i < 65; ++i)
            ASSERT_EQ(buffer[i], i < r.length ? raw[i] : 0xEE) << "byte " << i;
    }
}

TEST(WinReportLayout, ANegativeLimitWaitsWithoutEnd) {
    EXPECT_EQ(WaitLimitMs(-1), kWaitForever);
    EXPECT_EQ(WaitLimitMs(0), 0u);
    EXPECT_EQ(WaitLimitMs(5000), 5000u);
}

}  // namespace
}  // namespace mira::test
