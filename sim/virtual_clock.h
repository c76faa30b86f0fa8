// A clock whose time moves only when someone sleeps or advances it: the protocol's waits of
// seconds run at once in tests and in the simulator.
#pragma once

#include "base/platform.h"

namespace mira {

class VirtualClock : public Clock {
  public:
    uint64_t NowMs() override { return now_; }
    void SleepMs(uint32_t ms) override { now_ += ms; }
    void Advance(uint64_t ms) { now_ += ms; }
    void AdvanceTo(uint64_t t) {
        if (t > now_) now_ = t;
    }

  private:
    uint64_t now_ = 0;
};

}  // namespace mira
