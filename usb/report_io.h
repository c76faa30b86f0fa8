// Whole-report writes and reads on a role handle. Neither retries nor reports a failure: the
// protocol that made the exchange does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "usb/hid_bus.h"

namespace mira {

// Writes one whole report (byte 0 = report ID: 65 bytes to the loader, 32 to the adapter).
// False on none, or when the device did not take it.
bool WriteReport(DeviceHandle& h, const uint8_t* report, size_t len);

// Reads one input report into buffer (byte 0 = report ID), waiting at most timeoutMs. On none it
// fails at once (Error) and, like every read that does not return Ok, leaves the buffer as it was.
HidReadResult ReadReport(DeviceHandle& h, uint8_t* buffer, size_t len, int timeoutMs);

}  // namespace mira
