// The HID bus seam: the present HID interfaces, and whole-report I/O on one of them.
//
// Reports keep the protocols' own layout whatever the platform's HID layer does with report IDs:
// byte 0 of every report written or read is the report ID (0 for a device without numbered
// reports, such as the chip loader, whose 64-byte packets then travel as 65-byte reports).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mira {

struct HidInterfaceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string path;  // opaque to the caller; what Open takes
    // The device's place on the bus, the same while it switches between its application and its
    // loader (a new device each time): its USB port ("1-2.3"), else its physical-path string (a
    // virtual device). Empty when the bus cannot tell.
    std::string port;
    // The device's USB serial number string in UTF-8; empty when it has none (or the bus cannot
    // read it).
    std::string serial;
};

enum class HidReadStatus {
    Ok,       // one whole report was read
    Timeout,  // nothing arrived within the time limit; not an error
    Error,    // the device failed or has left the bus
};

struct HidReadResult {
    HidReadStatus status = HidReadStatus::Error;
    size_t length = 0;  // bytes placed in the buffer, report ID included
    int errorCode = 0;  // platform error code when status is Error
};

// An open interface. Closing is destruction.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    // Writes one whole report; byte 0 is the report ID. True when the device took it.
    virtual bool Write(const uint8_t* report, size_t length) = 0;
    // Reads one input report into buffer (byte 0 = report ID), waiting at most timeoutMs
    // (negative: without limit). A report longer than capacity is cut to capacity. Unless the
    // result is Ok, the buffer is left as it was.
    virtual HidReadResult Read(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
    // Platform error code of the last failed Write (0 when unknown).
    virtual int LastErrorCode() const { return 0; }
};

// A bus is not thread-safe unless it says so (CallsInParallel): a station's units, each on a
// thread of its own, share it through StationBus (station/station_bus.h), which shares listings
// among them and otherwise makes the bus's own calls one at a time; a device opened is used by
// the thread that opened it only, while the others go on in parallel.
class HidBus {
  public:
    virtual ~HidBus() = default;
    // The present interfaces of one vendor, in the system's enumeration order (stable between
    // calls while nothing is plugged or unplugged). One call is one listing.
    virtual std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) = 0;
    // Opens an interface for reading and writing; null when it cannot be opened (gone, held
    // exclusively by another program, or not open to this user).
    virtual std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) = 0;
    // The platform error code of the last Open that returned null (kHidErrorAccessDenied: this
    // user may not open the node); 0 when unknown.
    virtual int LastOpenError() const { return 0; }
    // Whether Enumerate and Open may be called from several threads at once, LastOpenError then
    // telling the calling thread's last Open. False (hidapi's listing and opens share its state):
    // whoever shares the bus between threads makes those calls one at a time.
    virtual bool CallsInParallel() const { return false; }
};

// The error LastOpenError reports when the user may not open a node (EACCES).
inline constexpr int kHidErrorAccessDenied = 13;

// A role handle: an open device, or none.
using DeviceHandle = std::unique_ptr<HidDevice>;

}  // namespace mira
