// A clock whose time moves only when someone sleeps or advances it: the protocol's waits of
// seconds run at once in tests and in the simulator.
#pragma once

#include <atomic>

#include "base/platform.h"

namespace mira {

// Its time may be read from any thread (a station's thread lists the bus of an adapter whose run
// sleeps on the clock on another).
class VirtualClock : public Clock {
  public:
    uint64_t NowMs() override { return now_.load(); }
    void SleepMs(uint32_t ms) override { now_ += ms; }
    void Advance(uint64_t ms) { now_ += ms; }
    void AdvanceTo(uint64_t t) {
        uint64_t now = now_.load();
        while (t > now && !now_.compare_exchange_weak(now, t)) {
        }
    }

  private:
    std::atomic<uint64_t> now_{0};
};

}  // namespace mira
