// The program's run context: built once by the program start, when its clock, the adapter's bus,
// the debugger output and the stop request are known, and handed down to the command, the
// station or the window. The window's pump and boxes are bound once the window exists: until
// then nothing is pumped and no box is shown. One thread (the program's main thread) uses it.
#pragma once

#include "base/context.h"
#include "base/notice.h"
#include "base/platform.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "usb/open_device.h"

namespace mira {

class HidBus;
class StopRequest;

class ProgramContext {
  public:
    ProgramContext(Clock& clock, HidBus& bus, DebugOutput debugOutput, StopRequest& stop);
    ProgramContext(const ProgramContext&) = delete;
    ProgramContext& operator=(const ProgramContext&) = delete;

    // The window whose pump and boxes the run uses from now on; null: none (after it closed).
    void BindWindow(WindowPlatform* window) { window_.window = window; }

    Context& context() { return context_; }

  private:
    // The bound window's pump and boxes; nothing without one.
    struct BoundWindow : MessagePump, MessageBoxes {
        void PumpMessages() override {
            if (window) window->PumpMessages();
        }
        int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                       bool owned) override {
            return window ? window->MessageBox(title, text, icon, owned) : 0;
        }
        bool MutesInformation() override { return !window || window->MutesInformation(); }
        WindowPlatform* window = nullptr;
    };

    BoundWindow window_;
    DeviceSearch search_;
    TraceLogger trace_;
    NoticeSink notices_;
    ProgressSink progress_;
    Context context_;
};

}  // namespace mira
