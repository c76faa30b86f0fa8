// The HID bus on Windows: SetupAPI lists the HID class's interfaces, the HID class reads and
// writes whole reports with overlapped I/O, so every read and write has its time limit.
#pragma once

#include <optional>

#include "usb/hid_bus.h"

namespace mira {

class WinHidBus : public HidBus {
  public:
    // One SetupAPI listing of the present HID interfaces per call; each is opened without access
    // rights just long enough to read its vendor and product IDs. Its port is its USB device's
    // location ("hub1-port2"), else the port part of that device's instance ID; empty for an
    // interface on no USB device.
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override;
    // Shared read and write access, so another program holding the device open is no obstacle.
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override;
    // kHidErrorAccessDenied when the calling thread's last Open was refused (another program
    // holds the device exclusively), else the system's error code.
    int LastOpenError() const override;
    // SetupAPI's listings and CreateFileW keep no state between calls: a station's units list and
    // open from their threads at once.
    bool CallsInParallel() const override { return true; }
};

// The HidBus error for a system error of CreateFileW on a HID interface: every user may open a
// HID device on Windows, so access denied and a sharing violation both mean that another
// program holds it.
int HidOpenError(unsigned long win32Error);

// The present HID interfaces of vendorId (none: whatever their vendor), in SetupAPI's order:
// Enumerate's listing.
std::vector<HidInterfaceInfo> ListHidInterfaces(std::optional<uint16_t> vendorId = std::nullopt);

// The instance IDs of a device node (a DEVINST) and its parents, nearest first, up to the first
// whole USB device (IsWindowsUsbDeviceId), the root, or kDeviceChainLimit nodes: the walk by
// which a HID interface's port is found. Empty when the node is not known.
std::vector<std::string> DeviceNodeChain(unsigned long node);
inline constexpr int kDeviceChainLimit = 8;

// How long a write may take before it is cancelled and counts as failed.
inline constexpr int kHidWriteLimitMs = 1000;

}  // namespace mira
