// A clock that runs a whole number of times as fast as another: time read from it moves speed
// milliseconds for each of the other's, and a sleep on it lasts 1/speed as long (rounded up, so
// that a short sleep still yields). The simulated adapters' headless runs use it to try the
// protocol's waits of seconds in a fraction of the time, every wait in proportion.
#pragma once

#include <cstdint>

#include "base/platform.h"

namespace mira {

// Safe from any thread when the other clock is.
class ScaledClock : public Clock {
  public:
    ScaledClock(Clock& other, uint32_t speed)
        : other_(other), speed_(speed ? speed : 1), start_(other.NowMs()) {}
    uint64_t NowMs() override { return start_ + (other_.NowMs() - start_) * speed_; }
    void SleepMs(uint32_t ms) override { other_.SleepMs(ms / speed_ + (ms % speed_ != 0)); }

  private:
    Clock& other_;
    const uint32_t speed_;
    const uint64_t start_;
};

}  // namespace mira
