// The clock and the message pump of the platform's seams, for brevity: the wizard and the
// programs wait and keep the window alive through these (protocol code through its context).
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
