/*
 * Builds the process-wide Context from small adapters that look up platform() at each call instead
 * of keeping its pointers. A seam set or changed after DefaultContext was first called therefore
 * still takes effect. Window, bus and debug output may be null; the clock is used untested and has
 * to be set before anything asks the time or sleeps.
 */
#include "app/process_seams.h"

#include "base/notice.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "usb/hid_bus.h"
#include "usb/open_device.h"

namespace mira {
namespace {

class PlatformClock : public Clock {
  public:
    uint64_t NowMs() override { return platform().clock->NowMs(); }
    void SleepMs(uint32_t ms) override { platform().clock->SleepMs(ms); }
};

class PlatformPump : public MessagePump {
  public:
    void PumpMessages() override {
        if (platform().window) platform().window->PumpMessages();
    }
};

class PlatformBoxes : public MessageBoxes {
  public:
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override {
        WindowPlatform* w = platform().window;
        return w ? w->MessageBox(title, text, icon, owned) : 0;
    }
    bool MutesInformation() override {
        WindowPlatform* w = platform().window;
        // Without a window information counts as muted, since no box could show it.
        return !w || w->MutesInformation();
    }
};

// No bus set: nothing is listed, nothing opens.
class PlatformBus : public HidBus {
  public:
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override {
        HidBus* bus = platform().hid;
        return bus ? bus->Enumerate(vendorId) : std::vector<HidInterfaceInfo>{};
    }
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override {
        HidBus* bus = platform().hid;
        return bus ? bus->Open(info) : nullptr;
    }
    int LastOpenError() const override {
        HidBus* bus = platform().hid;
        return bus ? bus->LastOpenError() : 0;
    }
};

void PlatformDebugOutput(const char* text) {
    if (platform().debugOutput) platform().debugOutput(text);
}

}  // namespace

// Created at the first call, so code running during static initialisation can already set seams.
Platform& platform() {
    static Platform p;
    return p;
}

Context& DefaultContext() {
    static PlatformClock clock;
    static PlatformPump pump;
    static PlatformBoxes boxes;
    static PlatformBus bus;
    static DeviceSearch search;
    // The logger gets this forwarding function rather than the current pointer, so debugOutput may
    // be set later. trace and boxes stand before notices, which is built from them.
    static TraceLogger trace{PlatformDebugOutput};
    static NoticeSink notices{trace, &boxes};
    static ProgressSink progress;
    static Context context{clock, pump, bus, search, trace, notices, progress};
    return context;
}

}  // namespace mira
