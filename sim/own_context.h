// A run context of its own, for code that runs without the program around it (tests, benchmarks,
// fuzzing): by default a clock that stands still, no window (nothing pumped, no box shown), a bus
// without devices and no debugger output. Header-only, so a program linking one layer can use it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "base/context.h"
#include "usb/hid_bus.h"
#include "usb/open_device.h"

namespace mira {

class OwnContext {
  public:
    struct Seams {
        Clock* clock = nullptr;            // none: time stands still, sleeping returns at once
        HidBus* bus = nullptr;             // none: no device is ever listed
        WindowPlatform* window = nullptr;  // none: nothing pumped, no box shown
        DebugOutput debugOutput;           // empty: nowhere
    };

    OwnContext() : OwnContext(Seams{}) {}
    explicit OwnContext(Seams seams)
        : pump_(seams.window),
          trace(std::move(seams.debugOutput)),
          notices(trace, seams.window),
          context{seams.clock ? *seams.clock : stillClock_,
                  pump_,
                  seams.bus ? *seams.bus : noBus_,
                  search,
                  trace,
                  notices,
                  progress} {}
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;

    operator Context&() { return context; }

  private:
    struct StillClock : Clock {
        uint64_t NowMs() override { return 0; }
        void SleepMs(uint32_t) override {}
    };
    struct WindowPump : MessagePump {
        explicit WindowPump(WindowPlatform* w) : window(w) {}
        void PumpMessages() override {
            if (window) window->PumpMessages();
        }
        WindowPlatform* window;
    };
    struct NoBus : HidBus {
        std::vector<HidInterfaceInfo> Enumerate(uint16_t) override { return {}; }
        std::unique_ptr<HidDevice> Open(const HidInterfaceInfo&) override { return nullptr; }
    };
    StillClock stillClock_;
    WindowPump pump_;
    NoBus noBus_;

  public:
    DeviceSearch search;
    TraceLogger trace;
    NoticeSink notices;
    ProgressSink progress;
    Context context;
};

}  // namespace mira
