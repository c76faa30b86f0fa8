// What protocol code needs of the run around it: the clock, the message pump, the HID bus, the
// trace log, the notices, the progress and the stop request. A session is given one when it is made
// and reaches nothing else of the kind. Whoever builds a run builds its context; several may live
// side by side. A context and what it holds (search, trace, notices, progress) belong to the
// thread of its run: a station's units run on threads of their own, each with its own context,
// and share only the clock (base/platform.h) and the bus (usb/hid_bus.h); the stop request may be
// asked from any thread (base/stop_request.h).
#pragma once

#include "base/notice.h"
#include "base/platform.h"
#include "base/trace_log.h"
#include "base/update_progress.h"

namespace mira {

class HidBus;
class DeviceSearch;
class StopRequest;

struct Context {
    Clock& clock;
    MessagePump& pump;
    HidBus& hid;
    // What the run's searches keep between them (the nodes this user may not open).
    DeviceSearch& search;
    TraceLogger& trace;
    NoticeSink& notices;
    ProgressSink& progress;
    // Whether a search traces each device it finds. A poll that searches every few hundred
    // milliseconds traces only when a device comes or goes, and clears it.
    bool traceFinds = true;
    // Who may ask the run to stop (base/stop_request.h); null: nobody (a test, a station's unit).
    StopRequest* stop = nullptr;
};

}  // namespace mira
