#include "station/station_unit.h"

#include <ctime>

#include "base/console_window.h"
#include "base/context.h"
#include "base/notice.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "updater/wizard.h"
#include "usb/open_device.h"

namespace mira {

namespace {

thread_local int lastOpenErrorOfThread = 0;

// A unit's window: nobody looks at it. It answers every box with OK and keeps the error notices,
// whose words are the unit's cause; a question is answered no (an older firmware was already
// refused or allowed before the station started).
class UnitWindow : public ConsoleWindow {
  public:
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool) override {
        if (icon == NoticeIcon::Error) errors.push_back(text.empty() ? title : text);
        return 1;
    }
    bool MutesInformation() override { return true; }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }

    std::vector<std::string> errors;
};

// The bus as one unit sees it: only the interfaces on its port, so its searches open its own
// device whatever else is plugged in, and find it again after each switch of identity.
class PortBus : public HidBus {
  public:
    PortBus(HidBus& bus, std::string port) : bus_(bus), port_(std::move(port)) {}
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override {
        std::vector<HidInterfaceInfo> mine;
        for (HidInterfaceInfo& info : bus_.Enumerate(vendorId))
            if (info.port == port_) mine.push_back(std::move(info));
        return mine;
    }
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override {
        return info.port == port_ ? bus_.Open(info) : nullptr;
    }
    int LastOpenError() const override { return bus_.LastOpenError(); }

  private:
    HidBus& bus_;
    std::string port_;
};

// The cause as one line of the record: the first error the unit's window was shown (the later
// ones follow from it).
std::string CauseOf(const UnitWindow& window) {
    std::string cause = window.errors.empty()
                            ? std::string("the update did not finish (see the unit's log)")
                            : window.errors.front();
    for (char& c : cause)
        if (c == '\n' || c == '\r') c = ' ';
    return cause;
}

}  // namespace

std::vector<HidInterfaceInfo> SerialBus::Enumerate(uint16_t vendorId) {
    std::lock_guard<std::mutex> hold(lock_);
    return bus_.Enumerate(vendorId);
}

std::unique_ptr<HidDevice> SerialBus::Open(const HidInterfaceInfo& info) {
    std::lock_guard<std::mutex> hold(lock_);
    std::unique_ptr<HidDevice> device = bus_.Open(info);
    lastOpenErrorOfThread = device ? 0 : bus_.LastOpenError();
    return device;
}

int SerialBus::LastOpenError() const {
    return lastOpenErrorOfThread;
}

void UnitQueue::Push(UnitEvent event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(std::move(event));
}

std::vector<UnitEvent> UnitQueue::Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<UnitEvent> taken;
    taken.swap(events_);
    return taken;
}

std::string FileSafePort(const std::string& port) {
    std::string safe = port;
    for (char& c : safe) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!keep) c = '_';
    }
    return safe;
}

void RunUnit(const UnitJob& job) {
    const StationFirmware& firmware = *job.firmware;
    StationUnitRecord record = job.record;
    const uint64_t startMs = job.clock->NowMs();

    UnitWindow window;
    PortBus bus(*job.bus, job.port);
    DeviceSearch search;
    TraceLogger trace;
    trace.OpenAt(job.logPath);
    NoticeSink notices(trace, &window);
    ProgressSink progress;
    Context ctx{*job.clock, window, bus, search, trace, notices, progress};
    progress.AddListener([&] {
        const UpdateProgress& p = progress.Current();
        if (p.stage == UpdateStage::Idle) return;
        UnitEvent e;
        e.port = job.port;
        const bool writing = p.stage == UpdateStage::Writing;
        e.stage = writing ? "Writing firmware" : StageText(p);
        e.percent = writing ? p.percent : -1;
        job.queue->Push(std::move(e));
    });
    trace.LogOutside(
        (" station unit on port " + job.port + ": firmware " + firmware.version + "\n").c_str());

    bool passed = false;
    {
        Wizard run(ctx, window, nullptr);
        run.allowOlder = job.allowOlder;
        if (job.application) {
            record.adapterBefore = run.sessions.adapter.ReadInfoReport();
            trace.LogOutside((" station unit on port " + job.port + ": the adapter reports \"" +
                              record.adapterBefore + "\"\n")
                                 .c_str());
            run.sessions.adapter.adapterDevice.reset();  // the update opens its own
        }
        // As START: the adapter is identified, taken into its loader when it runs its
        // application, then given the update's steps with the image in hand.
        if (run.sessions.modes.findUsbProduct() && run.TakeAdapterIntoLoader())
            run.UpdateAfterFetch(
                [&] { return run.TransferImageA(firmware.image, firmware.expectedSum); });
        passed = run.page() == Page::Complete();
        record.reportedKnown = run.sessions.loader.finalSumReported;
        record.reportedSum = run.sessions.loader.reportedFinalSum;
    }
    record.durationMs = job.clock->NowMs() - startMs;
    record.passed = passed;
    if (!passed) record.cause = CauseOf(window);
    trace.LogOutside((" station unit on port " + job.port + ": " +
                      (passed ? std::string("passed") : "failed: " + record.cause) + "\n")
                         .c_str());
    trace.Close();
    UnitEvent done;
    done.port = job.port;
    done.finished = true;
    done.record = std::move(record);
    job.queue->Push(std::move(done));
}

}  // namespace mira
