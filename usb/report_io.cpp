/*
 * Passes whole reports to the device behind a role handle, and answers for an empty handle itself.
 */
#include "usb/report_io.h"

namespace mira {

bool WriteReport(DeviceHandle& h, const uint8_t* report, size_t len) {
    return h && h->Write(report, len);
}

HidReadResult ReadReport(DeviceHandle& h, uint8_t* buffer, size_t len, int timeoutMs) {
    if (!h) return HidReadResult{HidReadStatus::Error, 0, 0};
    return h->Read(buffer, len, timeoutMs);
}

}  // namespace mira
