/*
 * Alternates pumping with short sleeps until a deadline passes; even 0 ms pumps once.
 */
#include "base/deadline.h"

namespace mira {

void PumpFor(Context& ctx, uint32_t ms) {
    const Deadline end(ctx.clock, ms);
    for (;;) {
        ctx.pump.PumpMessages();
        const uint32_t left = end.RemainingMs(10);
        if (left == 0) return;
        ctx.clock.SleepMs(left);
    }
}

}  // namespace mira
