#include "station/station_unit.h"

#include <ctime>

#include "adapter/adapter_session.h"
#include "base/console_window.h"
#include "base/context.h"
#include "base/notice.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "updater/update_run.h"
#include "usb/open_device.h"

namespace mira {

namespace {

// A unit's window: nobody looks at it. It answers every box with OK; a question is answered no
// (an older firmware was already refused or allowed before the station started). The unit's
// outcome is its run's result, not what was shown here.
class UnitWindow : public ConsoleWindow {
  public:
    int MessageBox(const std::string&, const std::string&, NoticeIcon, bool) override { return 1; }
    bool MutesInformation() override { return true; }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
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

// The cause as one line of the record: the failing step's own words.
std::string CauseOf(const RunResult& result) {
    if (result.end == RunEnd::Stopped) return "stopped by a stop request";
    if (result.causeText.empty()) return "the update did not finish (see the unit's log)";
    return result.causeText;
}

}  // namespace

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

RunResult UpdateUnit(Context& ctx, const StationFirmware& firmware, StationUnitRecord& record) {
    UpdaterSessions sessions(ctx);
    UpdateRun run(ctx, sessions);
    WrittenImage what;
    what.kind =
        firmware.catalogueVersion.empty() ? WrittenKind::FirmwareFile : WrittenKind::CatalogueImage;
    what.name = firmware.version;
    what.sum = firmware.expectedSum;
    // As START: the adapter is identified, taken into its loader when it runs its application,
    // then given the update's steps with the image in hand.
    RunResult result = run.Identify();
    if (result.Done()) result = run.IntoLoader();
    if (result.Done()) result = run.WriteAndRestart(what, firmware.image);
    record.reportedKnown = sessions.loader.finalSumReported;
    record.reportedSum = sessions.loader.reportedFinalSum;
    return result;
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

    if (job.application) {
        // Its own report, before the update opens it: the handle closes with the session.
        AdapterSession adapter(ctx);
        record.adapterBefore = adapter.ReadInfoReport();
        trace.LogOutside((" station unit on port " + job.port + ": the adapter reports \"" +
                          record.adapterBefore + "\"\n")
                             .c_str());
    }
    const RunResult result = UpdateUnit(ctx, firmware, record);
    const bool passed = result.Done();
    record.durationMs = job.clock->NowMs() - startMs;
    record.passed = passed;
    if (!passed) record.cause = CauseOf(result);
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
