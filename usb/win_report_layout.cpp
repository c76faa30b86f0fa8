/*
 * Fits outgoing reports to the device's length, turns a signed timeout into a wait limit, and maps
 * the end of an overlapped read to a HidReadResult.
 */
#include "usb/win_report_layout.h"

#include <algorithm>
#include <cstring>

namespace mira {

bool FitOutputReport(const uint8_t* report, size_t length, size_t deviceLength,
                     std::vector<uint8_t>& out) {
    if (length == 0 || deviceLength == 0 || length > deviceLength) return false;
    out.assign(deviceLength, 0);
    // The length check above keeps this copy inside out: 3 bytes for a 5-byte device leave two
    // trailing zeros.
    std::memcpy(out.data(), report, length);
    return true;
}

uint32_t WaitLimitMs(int timeoutMs) {
    return timeoutMs < 0 ? kWaitForever : static_cast<uint32_t>(timeoutMs);
}

HidReadResult FinishRead(const OverlappedReadEnd& end, const uint8_t* raw, uint8_t* buffer,
                         size_t capacity) {
    if (end.completed) {
        // The HID class never completes a read with nothing; if it did, nothing was read.
        if (end.bytes == 0) return HidReadResult{HidReadStatus::Timeout, 0, 0};
        // With 64 bytes arrived and a capacity of 32, 32 are copied and reported; the result does
        // not show the cut.
        const size_t placed = std::min(end.bytes, capacity);
        std::memcpy(buffer, raw, placed);
        return HidReadResult{HidReadStatus::Ok, placed, 0};
    }
    if (end.cancelled) return HidReadResult{HidReadStatus::Timeout, 0, 0};
    return HidReadResult{HidReadStatus::Error, 0, end.errorCode};
}

}  // namespace mira
