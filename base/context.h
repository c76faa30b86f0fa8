// What protocol code needs of the program around it: the clock, the message pump, the trace log
// and the notices. A session is given one when it is made and reaches nothing else of the kind.
#pragma once

#include <cstdint>

#include "base/notice.h"
#include "base/platform.h"
#include "base/trace_log.h"

namespace mira {

// Dispatches every waiting window event without waiting; returns when none is left.
class MessagePump {
  public:
    virtual ~MessagePump() = default;
    virtual void PumpMessages() = 0;
};

struct Context {
    Clock& clock;
    MessagePump& pump;
    TraceLogger& trace;
    NoticeSink& notices;
    // Whether a search traces each device it finds. A poll that searches every few hundred
    // milliseconds traces only when a device comes or goes, and clears it.
    bool traceFinds = true;
};

// The run's context: the clock and the pump of the platform's seams as they are set when called
// (platform().clock, platform().window: nothing is pumped without a window), the run's trace log
// and notices. Tests that set the seams in platform() use it as the program does.
Context& DefaultContext();

}  // namespace mira
