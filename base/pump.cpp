/*
 * Passes each call to the platform's window or clock; the window may be null, the clock must be
 * set.
 */
#include "base/pump.h"

#include "base/platform.h"

namespace mira {

void PumpMessages() {
    if (platform().window) platform().window->PumpMessages();
}

void SleepMs(uint32_t ms) {
    platform().clock->SleepMs(ms);
}

uint64_t NowMs() {
    return platform().clock->NowMs();
}

}  // namespace mira
