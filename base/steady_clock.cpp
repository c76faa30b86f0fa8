/*
 * Measures time from the first query, and sleeps by blocking the calling thread.
 */
#include "base/steady_clock.h"

#include <chrono>
#include <thread>

namespace mira {

uint64_t SteadyClock::NowMs() {
    using namespace std::chrono;
    // Initialised once, even with several threads calling; the count starts near 0.
    static const auto start = steady_clock::now();
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

void SteadyClock::SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace mira
