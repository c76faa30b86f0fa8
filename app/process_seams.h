// The process's one run context, built on the seams set in one place at start-up. Only app/
// reaches it: every layer below takes a Context, tests and benchmarks build their own, and
// scripts/check-no-process-state fails on a call from anywhere else.
#pragma once

#include "base/context.h"
#include "base/platform.h"

namespace mira {

// The seams in use, set once at start-up.
struct Platform {
    WindowPlatform* window = nullptr;
    Clock* clock = nullptr;
    HidBus* hid = nullptr;
    // Where the debugger output goes (nothing when null); the trace log sends every text here too.
    void (*debugOutput)(const char* text) = nullptr;
};

Platform& platform();

// The run's context: the clock, the window's pump and boxes, the bus and the debugger output of
// the seams in platform() as they are set when called (nothing is pumped or shown without a
// window, nothing is found without a bus), the run's trace log, notices, progress and search.
Context& DefaultContext();

}  // namespace mira
