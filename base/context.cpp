/*
 * Builds one context on first use and shares it; its clock and pump ask platform() again at each
 * call.
 */
#include "base/context.h"

namespace mira {
namespace {

class PlatformClock : public Clock {
  public:
    uint64_t NowMs() override { return platform().clock->NowMs(); }
    void SleepMs(uint32_t ms) override { platform().clock->SleepMs(ms); }
};

class WindowPump : public MessagePump {
  public:
    void PumpMessages() override {
        // Without a window, pumping does nothing.
        if (platform().window) platform().window->PumpMessages();
    }
};

}  // namespace

Context& DefaultContext() {
    static PlatformClock clock;
    static WindowPump pump;
    static TraceLogger trace;
    // Built from trace, so it must stay declared after it.
    static NoticeSink notices{trace};
    static Context context{clock, pump, trace, notices};
    return context;
}

}  // namespace mira
