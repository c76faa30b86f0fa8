#include "station/station_bus.h"

namespace mira {

namespace {

thread_local int lastOpenErrorOfThread = 0;

}  // namespace

std::unique_lock<std::mutex> StationBus::BusTurn() {
    return parallel_ ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(busLock_);
}

StationBus::Listing StationBus::FreshListing(const std::vector<uint16_t>& vendorIds) {
    std::unique_lock<std::mutex> hold(lock_);
    vendors_.insert(vendorIds.begin(), vendorIds.end());
    // A listing in progress may have begun before the device the caller looks for arrived or
    // left: only one begun from now on will do.
    const uint64_t wanted = begun_ + 1;
    while (finished_ < wanted) {
        if (listing_) {
            // Bounded by the listing in progress: the bus's listing returns.
            listed_.wait(hold);
            continue;
        }
        listing_ = true;
        const uint64_t round = ++begun_;
        const std::set<uint16_t> vendors = vendors_;
        hold.unlock();
        Listing fresh;
        try {
            const std::unique_lock<std::mutex> turn = BusTurn();
            for (uint16_t v : vendors) fresh[v] = bus_.Enumerate(v);
        } catch (...) {
            // The others waiting take the next listing on themselves.
            hold.lock();
            listing_ = false;
            listed_.notify_all();
            throw;
        }
        hold.lock();
        latest_ = std::move(fresh);
        finished_ = round;
        listing_ = false;
        listed_.notify_all();
    }
    Listing mine;
    for (uint16_t v : vendorIds) mine[v] = latest_[v];
    return mine;
}

std::vector<HidInterfaceInfo> StationBus::Enumerate(uint16_t vendorId) {
    return std::move(FreshListing({vendorId})[vendorId]);
}

std::vector<HidInterfaceInfo> StationBus::EnumerateAll(const std::vector<uint16_t>& vendorIds) {
    Listing listing = FreshListing(vendorIds);
    std::vector<HidInterfaceInfo> all;
    std::set<uint16_t> taken;
    for (uint16_t v : vendorIds) {
        if (!taken.insert(v).second) continue;
        for (HidInterfaceInfo& info : listing[v]) all.push_back(std::move(info));
    }
    return all;
}

std::unique_ptr<HidDevice> StationBus::Open(const HidInterfaceInfo& info) {
    const std::unique_lock<std::mutex> turn = BusTurn();
    std::unique_ptr<HidDevice> device = bus_.Open(info);
    lastOpenErrorOfThread = device ? 0 : bus_.LastOpenError();
    return device;
}

int StationBus::LastOpenError() const {
    return lastOpenErrorOfThread;
}

uint64_t StationBus::Listings() const {
    std::lock_guard<std::mutex> hold(lock_);
    return finished_;
}

}  // namespace mira
