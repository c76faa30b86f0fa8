// The bus as a station's threads share it: the station's thread and every unit's list it and open
// devices on it at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "usb/hid_bus.h"

namespace mira {

// The station's bus for several threads. Listings are shared: a caller gets its vendor's
// interfaces from a listing that began after it asked (so it never sees a device that had
// already left when it asked), and every caller that asked while that listing was awaited gets
// the same one. Sixty-four units searching at once thus cost one listing at a time, made by one
// of them for all, never sixty-four in a row. Each listing takes every vendor asked for so far.
// Opens go to the bus itself: on a bus that takes calls in parallel each unit opens its own
// device whatever the others do; on one that does not (hidapi), one at a time with each other
// and with the listing in progress. Reads and writes on the devices opened go on in parallel.
// Every function may be called from any thread.
class StationBus : public HidBus {
  public:
    explicit StationBus(HidBus& bus) : bus_(bus), parallel_(bus.CallsInParallel()) {}

    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override;
    // Several vendors from one listing that began after the call, in the order asked.
    std::vector<HidInterfaceInfo> EnumerateAll(const std::vector<uint16_t>& vendorIds);
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override;
    // The error of this thread's last Open that returned null.
    int LastOpenError() const override;
    bool CallsInParallel() const override { return true; }

    // How many listings of the bus were made so far.
    uint64_t Listings() const;

  private:
    using Listing = std::map<uint16_t, std::vector<HidInterfaceInfo>>;
    Listing FreshListing(const std::vector<uint16_t>& vendorIds);

    // The bus's own calls: one at a time unless it takes them in parallel.
    std::unique_lock<std::mutex> BusTurn();

    HidBus& bus_;
    const bool parallel_;
    std::mutex busLock_;
    mutable std::mutex lock_;
    std::condition_variable listed_;
    uint64_t begun_ = 0, finished_ = 0;  // listings begun and finished, one at a time
    bool listing_ = false;
    std::set<uint16_t> vendors_;  // every vendor asked for so far
    Listing latest_;              // the last listing finished
};

}  // namespace mira
