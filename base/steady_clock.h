// The real clock: a monotonic millisecond count and a real sleep.
#pragma once

#include "base/platform.h"

namespace mira {

class SteadyClock : public Clock {
  public:
    uint64_t NowMs() override;
    void SleepMs(uint32_t ms) override;
};

}  // namespace mira
