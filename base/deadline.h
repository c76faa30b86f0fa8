// The bounds of waits, counted on the context's clock: one place for the arithmetic of every
// wait that polls a device or reads until a time limit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/context.h"

namespace mira {

// A bound that ends limitMs after it was made.
class Deadline {
  public:
    Deadline(Clock& clock, uint32_t limitMs) : clock_(clock), end_(clock.NowMs() + limitMs) {}

    // What is left of the bound, at most capMs; 0 once it has run out.
    uint32_t RemainingMs(uint32_t capMs = UINT32_MAX) const {
        const uint64_t now = clock_.NowMs();
        return now >= end_ ? 0 : static_cast<uint32_t>(std::min<uint64_t>(capMs, end_ - now));
    }

  private:
    Clock& clock_;
    uint64_t end_;
};

// Pumps messages for ms on the clock, sleeping at most 10 ms between two pumps (so a window
// stays alive through a pause between two searches).
void PumpFor(Context& ctx, uint32_t ms);

// How PollUntil asks.
struct PollPlan {
    uint32_t everyMs = 0;     // the pause between two questions
    uint32_t limitMs = 0;     // the bound, counted from the call
    bool pumping = false;     // the pause pumps messages (PumpFor) instead of only sleeping
    bool pauseFirst = false;  // each question comes after its pause, the first one too
    // An answer that comes once the bound has passed (more than limitMs) counts as none, and
    // the wait ends only then. Otherwise the wait ends once limitMs have passed since the call
    // after an unanswered question and its pause.
    bool lateAnswerRefused = false;
};

// Asks ready() (which may search, read or pump) until it answers true: true then; false when
// the bound ended the wait first.
template <typename Ready>
[[nodiscard]] bool PollUntil(Context& ctx, const PollPlan& plan, Ready&& ready) {
    const uint64_t start = ctx.clock.NowMs();
    auto pause = [&] {
        if (plan.pumping)
            PumpFor(ctx, plan.everyMs);
        else
            ctx.clock.SleepMs(plan.everyMs);
    };
    for (;;) {
        if (plan.pauseFirst) pause();
        const bool answered = ready();
        if (plan.lateAnswerRefused && ctx.clock.NowMs() - start > plan.limitMs) return false;
        if (answered) return true;
        if (!plan.pauseFirst) pause();
        if (!plan.lateAnswerRefused && ctx.clock.NowMs() - start >= plan.limitMs) return false;
    }
}

}  // namespace mira
