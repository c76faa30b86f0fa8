// Bringing reports into the protocols' layout, whatever the platform's HID layer does with report
// IDs: byte 0 of every report is the report ID, 0 for a device without numbered reports.
//
// hidapi (on hidraw, Windows and macOS alike) already takes output reports in that layout, ID
// first, 0 when the device has no numbered reports; the HID layer drops the 0 before sending.
// Input reports come back with their ID only when the device numbers them: from a device
// without numbered reports, such as the chip loader, a 64-byte packet arrives as 64 bytes and
// gets its 0 put back in front here, so the protocols see 65.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mira {

// True when a HID report descriptor declares a Report ID (then every report begins with its ID).
// Walks the descriptor's items; a truncated item ends the walk.
bool DescriptorUsesReportIds(const uint8_t* descriptor, size_t length);

// What to assume when the descriptor cannot be read: the chip loader numbers nothing; the
// adapters' reports carry their IDs (0x05 out, 0x01 in).
bool IdentityUsesReportIds(uint16_t vendorId, uint16_t productId);

// Copies one input report as the HID layer delivered it (raw, rawLength) into buffer in the
// protocols' layout, cut to capacity. Returns the bytes placed.
size_t NormaliseInputReport(bool numberedReports, const uint8_t* raw, size_t rawLength,
                            uint8_t* buffer, size_t capacity);

}  // namespace mira
