// The clock and the message pump, for brevity: every layer waits and keeps the window alive
// through these.
#pragma once

#include <cstdint>

namespace mira {

// Dispatches every waiting window event without waiting; returns when none is left (nothing
// without a window).
void PumpMessages();

// The clock seam.
void SleepMs(uint32_t ms);
uint64_t NowMs();

}  // namespace mira
