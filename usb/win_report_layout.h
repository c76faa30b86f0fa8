// The pure half of the HID bus on Windows (backends/win/win_hid_bus.cpp), kept free of Win32 so
// that it is tested on every platform.
//
// Windows' HID class moves whole reports of the lengths HidP_GetCaps gives, report ID first (0
// for a device without numbered reports), which is already the protocols' layout: only the
// lengths need fitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "usb/hid_bus.h"

namespace mira {

// The report WriteFile takes: exactly deviceLength bytes (OutputReportByteLength), the report
// padded with zeros. False (out untouched) when the report is empty, longer than the device's
// reports, or the device has no output reports.
bool FitOutputReport(const uint8_t* report, size_t length, size_t deviceLength,
                     std::vector<uint8_t>& out);

// Milliseconds to wait for an overlapped operation: a negative limit waits without end
// (kWaitForever, Win32's INFINITE).
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
uint32_t WaitLimitMs(int timeoutMs);

// How an overlapped read ended, after the wait and, when the wait ran out, its cancellation.
struct OverlappedReadEnd {
    bool completed = false;  // GetOverlappedResult succeeded: bytes arrived
    bool cancelled = false;  // the read ended because we cancelled it at the time limit
    size_t bytes = 0;        // what arrived, report ID included
    int errorCode = 0;       // the system's code when it neither completed nor was cancelled
};

// The seam's result: a read that completed wins even when its time ran out meanwhile (the
// report is not lost); one we cancelled is a timeout, not an error; anything else is an error.
// The report (raw, rawLength) is cut to capacity; buffer is touched only for Ok.
HidReadResult FinishRead(const OverlappedReadEnd& end, const uint8_t* raw, uint8_t* buffer,
                         size_t capacity);

}  // namespace mira
