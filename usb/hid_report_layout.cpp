/*
 * Finds out whether a device numbers its reports, from its descriptor or else from its identity,
 * and brings input reports into one layout according to that answer.
 */
#include "usb/hid_report_layout.h"

#include <algorithm>
#include <cstring>

#include "usb/device_ids.h"

namespace mira {

bool DescriptorUsesReportIds(const uint8_t* descriptor, size_t length) {
    constexpr uint8_t kLongItem = 0xFE;
    constexpr uint8_t kReportIdTagAndType = 0x84;  // global item, tag 8
    size_t i = 0;
    while (i < length) {
        const uint8_t prefix = descriptor[i];
        if (prefix == kLongItem) {
            // bDataSize, bLongItemTag, then the data.
            if (i + 1 >= length) return false;
            // Three bytes for prefix, size and tag, plus the data; a jump past the end just ends
            // the loop.
            i += 3 + size_t{descriptor[i + 1]};
            continue;
        }
        // Size code 3 means four bytes, not three.
        static constexpr size_t kDataSize[4] = {0, 1, 2, 4};
        const size_t size = kDataSize[prefix & 0x03];
        if (i + 1 + size > length) return false;
        // The mask drops the size bits, so 0x85 (one data byte) matches 0x84.
        if ((prefix & 0xFC) == kReportIdTagAndType) return true;
        i += 1 + size;
    }
    return false;
}

bool IdentityUsesReportIds(uint16_t vendorId, uint16_t productId) {
    return VidPid{vendorId, productId} != VIDPID_LDROM;
}

size_t NormaliseInputReport(bool numberedReports, const uint8_t* raw, size_t rawLength,
                            uint8_t* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    size_t placed = 0;
    if (!numberedReports) buffer[placed++] = 0;
    // capacity is at least 1 here, so the subtraction cannot wrap; 64 raw bytes without an ID fill
    // 65.
    const size_t n = std::min(rawLength, capacity - placed);
    if (n) std::memcpy(buffer + placed, raw, n);
    return placed + n;
}

}  // namespace mira
