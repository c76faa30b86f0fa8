// The bus as a station's threads share it: listings shared among everyone who asked, and no
// listing that waits for an adapter's read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "sim/sim_rack.h"
#include "station/station_bus.h"
#include "usb/device_ids.h"

namespace mira::test {
namespace {

using namespace std::chrono_literals;

// A bus whose listings wait at their start until let through; the k-th listing lists one
// interface whose path is "listing-k". Its opens give a device at once.
class GatedBus : public HidBus {
  public:
    explicit GatedBus(bool parallel = false) : parallel_(parallel) {}
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override {
        std::unique_lock<std::mutex> hold(lock);
        const int k = ++begun;
        changed.notify_all();
        changed.wait_for(hold, 20s, [&] { return allowed >= k; });
        return {{vendorId, 1, "listing-" + std::to_string(k), "port-1", ""}};
    }
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo&) override {
        struct Device : HidDevice {
            bool Write(const uint8_t*, size_t) override { return true; }
            HidReadResult Read(uint8_t*, size_t, int) override { return {HidReadStatus::Timeout}; }
        };
        return std::make_unique<Device>();
    }
    bool CallsInParallel() const override { return parallel_; }

    void Allow(int k) {
        std::lock_guard<std::mutex> hold(lock);
        allowed = k;
        changed.notify_all();
    }
    bool AwaitBegun(int k) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 20s, [&] { return begun >= k; });
    }

    std::mutex lock;
    std::condition_variable changed;
    int begun = 0, allowed = 0;

  private:
    const bool parallel_;
};

std::string PathOf(const std::vector<HidInterfaceInfo>& listed) {
    return listed.size() == 1 ? listed[0].path : "(" + std::to_string(listed.size()) + " listed)";
}

TEST(StationBus, CallsMeanwhileShareOneListingAndNoneGetsOneBegunBeforeIt) {
    GatedBus gated;
    StationBus bus(gated);
    auto first = std::async(std::launch::async, [&] { return bus.Enumerate(VIDPID_LDROM.vid); });
    ASSERT_TRUE(gated.AwaitBegun(1));
    // Six callers while the first listing is under way, half of them for the other identity.
    std::vector<std::future<std::vector<HidInterfaceInfo>>> later;
    for (int i = 0; i < 6; ++i)
        later.push_back(std::async(std::launch::async, [&bus, i] {
            return i % 2 ? bus.EnumerateAll({VIDPID_LDROM.vid, VIDPID_MIRA.vid})
                         : bus.Enumerate(VIDPID_MIRA.vid);
        }));
    std::this_thread::sleep_for(200ms);  // they are waiting now
    gated.Allow(1);
    ASSERT_TRUE(gated.AwaitBegun(2));
    gated.Allow(100);
    EXPECT_EQ(PathOf(first.get()), "listing-1");
    // The listing in progress may have begun before what they look for arrived: theirs is the
    // next one, made once for all of them, of both vendors (the bus's second and third calls).
    for (size_t i = 0; i < later.size(); ++i) {
        const std::vector<HidInterfaceInfo> listed = later[i].get();
        ASSERT_EQ(listed.size(), i % 2 ? 2u : 1u) << "caller " << i;
        for (const HidInterfaceInfo& info : listed)
            EXPECT_EQ(info.path, info.vendorId == VIDPID_LDROM.vid ? "listing-2" : "listing-3")
                << "caller " << i;
    }
    EXPECT_EQ(gated.begun, 3);
    EXPECT_EQ(bus.Listings(), 2u);
    // A call now finds no listing in progress and has one of its own, of both vendors again.
    EXPECT_EQ(PathOf(bus.Enumerate(VIDPID_MIRA.vid)), "listing-5");
}

TEST(StationBus, OnABusThatTakesCallsInParallelAnOpenNeverWaitsForAListing) {
    for (const bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "in parallel" : "one at a time");
        GatedBus gated(parallel);
        StationBus bus(gated);
        auto listing =
            std::async(std::launch::async, [&] { return bus.Enumerate(VIDPID_LDROM.vid); });
        ASSERT_TRUE(gated.AwaitBegun(1));
        auto open = std::async(std::launch::async, [&] {
            return bus.Open({VIDPID_LDROM.vid, VIDPID_LDROM.pid, "listing-1", "port-1", ""}) !=
                   nullptr;
        });
        // One at a time, the open waits for the listing under way (let through after a while).
        const bool openedMeanwhile =
            open.wait_for(parallel ? 10s : 300ms) == std::future_status::ready;
        gated.Allow(100);
        EXPECT_EQ(openedMeanwhile, parallel);
        EXPECT_TRUE(open.get());
        EXPECT_EQ(PathOf(listing.get()), "listing-1");
    }
}

// A clock whose sleeps wait, once gated, until they are let go: an adapter's read caught inside
// its wait.
class GatedClock : public Clock {
  public:
    uint64_t NowMs() override { return now_.load(); }
    void SleepMs(uint32_t ms) override {
        std::unique_lock<std::mutex> hold(lock_);
        if (gated_) {
            sleeping_ = true;
            changed_.notify_all();
            changed_.wait_for(hold, 20s, [&] { return !gated_; });
        }
        now_ += ms;
    }
    void Gate(bool gated) {
        std::lock_guard<std::mutex> hold(lock_);
        gated_ = gated;
        changed_.notify_all();
    }
    bool AwaitSleeping() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, 20s, [&] { return sleeping_; });
    }

  private:
    std::atomic<uint64_t> now_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    bool gated_ = false, sleeping_ = false;
};

TEST(SimRackBus, AListingNeverWaitsForAnAdaptersRead) {
    GatedClock clock;
    SimRack rack(
        2, [&](size_t) -> Clock& { return clock; }, "loader");
    std::vector<HidInterfaceInfo> listed = rack.Enumerate(VIDPID_LDROM.vid);
    ASSERT_EQ(listed.size(), 2u);
    std::unique_ptr<HidDevice> device = rack.Open(listed[0]);
    ASSERT_TRUE(device);
    clock.Gate(true);
    // Nothing was asked of the adapter: its read waits out its time limit.
    auto read = std::async(std::launch::async, [&] {
        uint8_t report[65];
        return device->Read(report, sizeof report, 1000).status;
    });
    ASSERT_TRUE(clock.AwaitSleeping());
    auto listing =
        std::async(std::launch::async, [&] { return rack.Enumerate(VIDPID_LDROM.vid).size(); });
    const bool listedMeanwhile = listing.wait_for(10s) == std::future_status::ready;
    clock.Gate(false);
    EXPECT_TRUE(listedMeanwhile) << "the listing waited for the read";
    EXPECT_EQ(listing.get(), 2u);
    EXPECT_EQ(read.get(), HidReadStatus::Timeout);
}

}  // namespace
}  // namespace mira::test
