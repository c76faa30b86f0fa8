// The station: the firmware in hand, the bus polled for units, a thread per unit's run, and the
// record of each unit that finished.
#include "station/station.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "base/console_window.h"
#include "base/file_open.h"
#include "base/own_files.h"
#include "station/station_books.h"
#include "station/station_bus.h"
#include "station/station_journal.h"
#include "station/station_logs.h"
#include "station/station_record.h"
#include "station/station_unit.h"
#include "station/station_units.h"
#include "updater/version_guard.h"
#include "updater/wizard.h"
#include "usb/device_ids.h"
#include "usb/open_device.h"

namespace mira {

namespace {

// The folder of the units' own logs, in the working folder.
constexpr char kUnitLogFolder[] = "station";

// The station's own window: nobody looks at it; it keeps the error notices, whose words say why
// the station cannot start, and answers every question no.
class StationWindow : public ConsoleWindow {
  public:
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool) override {
        if (icon == NoticeIcon::Error) lastError = text.empty() ? title : text;
        return 1;
    }
    bool MutesInformation() override { return true; }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::string lastError;
};

std::string SumText(uint32_t sum) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(sum & 0xFFFF));
    return text;
}

// "20261215-231005" in local time: the start of a unit's log name.
std::string FileTime(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

struct Station::State {
    State(StationSetup s, StationObserver& o)
        : setup(std::move(s)),
          observer(o),
          bus(*setup.bus),
          notices(trace, &window),
          ctx{*setup.clock, window, bus, search, trace, notices, progress},
          books(observer, [this](const std::string& text) { Note(text); }),
          tally(setup.count) {}

    bool ReadFirmware(std::shared_ptr<const StationFirmware>& read, std::string& error);
    void FetchIndexAgain();
    size_t FailuresSinceRelease(const std::string& port) const {
        const auto base = releaseBase.find(port);
        const size_t failures = books.Record().FailuresInARow(port);
        return base == releaseBase.end() ? failures : failures - std::min(failures, base->second);
    }
    void HoldIfFailing(const std::string& port);
    void Finish(UnitEvent& event);
    void Poll();
    void StartUnit(const PresentAdapter& adapter);
    void Note(const std::string& text) {
        // The tally's line names the station itself.
        const bool named = text.rfind("station: ", 0) == 0;
        trace.LogOutside(((named ? " " : " station: ") + text + "\n").c_str());
        observer.StationNote(text);
    }

    StationSetup setup;
    StationObserver& observer;
    StationBus bus;
    StationWindow window;
    DeviceSearch search;
    TraceLogger trace;
    NoticeSink notices;
    ProgressSink progress;
    Context ctx;
    std::unique_ptr<Wizard> fetcher;  // the catalogue's fetches and checks, on the station's log
    StationBooks books;
    PassedLogs passedLogs;
    std::vector<std::string> passedNow;  // the logs of the units passed in this step
    std::string versionRecorded;         // the version guard's record as this station wrote it
    std::map<std::string, std::string> logNames;  // each unit in flight's log, by port
    StationTally tally;
    UnitTracker tracker;
    UnitQueue queue;
    std::shared_ptr<const StationFirmware> firmware;
    std::optional<uint64_t> lastIndexTryMs;
    std::map<std::string, std::thread> runs;
    bool started = false;
    bool stopNoted = false;
    bool doneNoted = false;
    bool portlessNoted = false;
    std::set<std::string> held;
    std::set<std::string> checked;               // ports whose earlier record was looked at
    std::map<std::string, size_t> releaseBase;   // failures in a row at a port's release
    std::deque<std::string> scanned;             // IDs for the next units that appear
    bool scannedAny = false;                     // a line was scanned in this run
    std::map<std::string, std::string> portIds;  // IDs bound to the next unit on a port
};

Station::Station(StationSetup setup, StationObserver& observer)
    : state_(std::make_unique<State>(std::move(setup), observer)) {}

Station::~Station() {
    for (auto& [port, run] : state_->runs)
        if (run.joinable()) run.join();
    state_->trace.Close();
}

// The firmware the fetcher's last fetch made ready, read and checked; false with error when
// there is none to write.
bool Station::State::ReadFirmware(std::shared_ptr<const StationFirmware>& read,
                                  std::string& error) {
    Wizard& run = *fetcher;
    if (!run.FirmwareToWrite()) {
        error = run.FirmwareNote(true);
        if (error.empty()) error = "There is no firmware to write.";
        return false;
    }
    const CatalogueResult& found = run.catalogue.Found();
    if (!run.OlderVersionAllowed()) {
        error = "The server offers firmware " + found.catalogueVersion +
                ", older than the one this updater wrote last: start with --allow-older to "
                "write it.";
        return false;
    }
    auto f = std::make_shared<StationFirmware>();
    window.lastError.clear();
    if (!run.sessions.loader.ReadImageA(kFwSourceFile, found, f->image)) {
        error = window.lastError.empty() ? "The firmware could not be read." : window.lastError;
        return false;
    }
    f->expectedSum = found.expectedSum;
    f->version = run.FirmwareName();
    if (run.catalogue.LocalFirmware().empty()) f->catalogueVersion = found.catalogueVersion;
    read = std::move(f);
    return true;
}

bool Station::Start(std::string& error) {
    State& s = *state_;
    std::string pageLog;
    if (s.setup.logBesideUnits) {
        std::error_code made;
        std::filesystem::create_directory(kUnitLogFolder, made);
        const std::string stem =
            std::string(kUnitLogFolder) + "/page-" + FileTime(std::time(nullptr));
        pageLog = stem + ".htm";
        for (int n = 2; NameTaken(pageLog); ++n) pageLog = stem + "-" + std::to_string(n) + ".htm";
        if (!s.trace.OpenAt(pageLog)) pageLog.clear();
    } else {
        s.trace.Open();
    }
    s.fetcher = std::make_unique<Wizard>(s.ctx, s.window, s.setup.ftp);
    Wizard& run = *s.fetcher;
    if (s.setup.applySource) {
        s.setup.applySource(run);
    } else {
        if (!s.setup.serverAddress.empty()) run.catalogue.SetServer(s.setup.serverAddress);
        run.catalogue.SetLocalFirmware(s.setup.firmwareFile);
    }
    run.allowOlder = s.setup.allowOlder;
    run.TraceRunStart();
    s.trace.Log(" station: started\n");
    if (!pageLog.empty()) s.Note("its log is " + pageLog);
    run.FetchForWelcome();
    s.lastIndexTryMs = s.setup.clock->NowMs();
    // Named in full wherever they are told of.
    std::error_code ec;
    const std::string here = Utf8FromPath(std::filesystem::current_path(ec));
    if (!s.ReadFirmware(s.firmware, error) || !UnitLogFolderReady(kUnitLogFolder, error) ||
        !s.books.Open(here, s.setup.recordAddress, s.setup.openRecord, s.setup.spoolBounds,
                      error)) {
        s.trace.LogOutside((" station not started: " + error + "\n").c_str());
        run.TraceRunEnd("station not started");
        return false;
    }
    for (const std::string& port : s.setup.released)
        s.releaseBase[port] = s.books.Record().FailuresInARow(port);
    s.passedLogs.Open(kUnitLogFolder, s.setup.keepUnitLogs);
    s.Note("firmware " + s.firmware->version + ", checksum " + SumText(s.firmware->expectedSum));
    s.started = true;
    return true;
}

void Station::State::HoldIfFailing(const std::string& port) {
    const size_t failures = FailuresSinceRelease(port);
    if (held.count(port) || failures < setup.holdAfter) return;
    held.insert(port);
    Note("port " + port + " is held: its last " + std::to_string(failures) +
         " units failed; no unit starts on it until it is released (Enter on its row, --release " +
         port + ", or a line \"release " + port + "\")");
    observer.PortHeld(port, true, "Held: its last " + std::to_string(failures) + " units failed");
}

// Between units: a changed index is taken for the next ones; a fetch that fails keeps the
// firmware in hand.
void Station::State::FetchIndexAgain() {
    lastIndexTryMs = setup.clock->NowMs();
    Wizard& run = *fetcher;
    if (!run.catalogue.LocalFirmware().empty()) return;  // a file has no index
    run.catalogue.Forget(run.editions);
    run.FetchForWelcome();
    std::shared_ptr<const StationFirmware> fresh;
    std::string error;
    if (!ReadFirmware(fresh, error)) {
        Note("index fetched again: " + error + " The firmware in hand (" + firmware->version +
             ") stays.");
        return;
    }
    if (fresh->expectedSum == firmware->expectedSum && fresh->version == firmware->version &&
        fresh->image.bytes == firmware->image.bytes) {
        Note("index fetched again: unchanged (" + firmware->version + ")");
        return;
    }
    firmware = std::move(fresh);
    Note("index fetched again: firmware " + firmware->version + ", checksum " +
         SumText(firmware->expectedSum) + " for the next units");
}

void Station::State::Finish(UnitEvent& event) {
    const auto run = runs.find(event.port);
    if (run != runs.end()) {
        run->second.join();
        runs.erase(run);
    }
    StationUnitRecord& r = event.record;
    const bool recorded = books.Ended(r);
    if (books.Broken()) tally.RequestStop();
    std::string error;
    if (const auto log = logNames.find(r.port); log != logNames.end()) {
        if (r.passed) passedNow.push_back(log->second);
        logNames.erase(log);
    }
    // The version guard's record: only the station's thread writes it, and only when it changes
    // (the working folder is this process's alone).
    if (r.passed && !firmware->catalogueVersion.empty() && r.firmwareVersion == firmware->version &&
        versionRecorded != firmware->catalogueVersion &&
        RecordWrittenVersion(trace, fetcher->editions, firmware->catalogueVersion))
        versionRecorded = firmware->catalogueVersion;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(r.durationMs) / 1000.0);
    std::string text = r.passed ? std::string("passed in ") + seconds + " s" +
                                      (r.mark.empty() ? "" : " (" + r.mark + ")")
                                : "failed: " + r.cause;
    if (!recorded) text += "; its line is not in station.csv";
    trace.LogOutside((" unit " + r.port + ": " + text + "\n").c_str());
    tracker.Finished(r.port, setup.clock->NowMs());
    tally.UnitFinished(r.passed);
    observer.UnitFinished(r.port, r.passed, text);
    observer.UnitRecorded(StationCsvColumns(r));
    if (!r.passed) HoldIfFailing(r.port);
    if (setup.unitFinished) setup.unitFinished(r.port);
}

void Station::State::StartUnit(const PresentAdapter& adapter) {
    if (books.Broken()) {
        // Not taken: its port waits for the next unit, as after one that finished.
        tracker.Finished(adapter.port, setup.clock->NowMs());
        return;
    }
    if (StationIndexDue(lastIndexTryMs, setup.clock->NowMs())) FetchIndexAgain();
    UnitJob job;
    job.port = adapter.port;
    StationUnitRecord& r = job.record;
    r.startMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    r.start = static_cast<std::time_t>(r.startMs / 1000);
    r.startUtcOffsetS = LocalUtcOffset(r.start);
    r.port = adapter.port;
    r.firmwareVersion = firmware->version;
    r.firmwareSum = firmware->expectedSum;
    r.station = setup.stationName;
    r.serial = adapter.serial;
    if (const auto bound = portIds.find(adapter.port); bound != portIds.end()) {
        r.unitId = bound->second;
        portIds.erase(bound);
    } else if ((setup.scan || setup.scanOnPage) && !scanned.empty()) {
        r.unitId = scanned.front();
        scanned.pop_front();
    } else {
        r.unitId =
            !r.serial.empty() ? r.serial : r.port + "@" + IsoLocalTime(r.start, r.startUtcOffsetS);
        if (setup.scan || (setup.scanOnPage && scannedAny))
            Note("unit on " + r.port + ": no ID was scanned for it, so its unit_id is " + r.unitId);
    }
    job.application = adapter.identity == UnitIdentity::Application;
    // On the disk before the unit's first packet: a cut from now on leaves its interrupted line.
    if (!books.Started(r)) {
        tally.RequestStop();
        tracker.Finished(adapter.port, setup.clock->NowMs());
        return;
    }
    job.firmware = firmware;
    job.bus = &bus;
    job.clock = setup.unitClock ? &setup.unitClock(adapter.port) : setup.clock;
    job.allowOlder = setup.allowOlder;
    job.queue = &queue;
    const std::string stem = std::string(kUnitLogFolder) + "/" + FileTime(std::time(nullptr)) +
                             "-" + FileSafePort(adapter.port);
    job.logPath = stem + ".htm";
    for (int n = 2; NameTaken(job.logPath); ++n)
        job.logPath = stem + "-" + std::to_string(n) + ".htm";
    logNames[adapter.port] = job.logPath.substr(sizeof kUnitLogFolder);
    tally.UnitStarted();
    trace.LogOutside((" unit " + adapter.port + ": started (" +
                      (adapter.identity == UnitIdentity::Loader ? "loader" : "application") +
                      "), unit_id " + r.unitId + ", firmware " + firmware->version + ", log " +
                      job.logPath + "\n")
                         .c_str());
    observer.UnitStarted(adapter.port, r.unitId);
    observer.UnitStage(adapter.port, "Starting", -1);
    runs[adapter.port] = std::thread(RunUnit, job);
}

// The adapters on the bus, in their loader or their application, by port.
void Station::State::Poll() {
    std::vector<PresentAdapter> present;
    // One listing of both identities, shared with the units' searches made meanwhile.
    const std::vector<HidInterfaceInfo> listed =
        bus.EnumerateAll({VIDPID_LDROM.vid, VIDPID_MIRA.vid});
    for (const auto& [id, identity] : {std::pair{VIDPID_LDROM, UnitIdentity::Loader},
                                       std::pair{VIDPID_MIRA, UnitIdentity::Application}}) {
        for (const HidInterfaceInfo& info : listed) {
            if (info.vendorId != id.vid || info.productId != id.pid) continue;
            // The bus gives the port, else the physical path (StationUnitPort's choice); with
            // neither, two adapters cannot be told apart.
            if (info.port.empty()) {
                if (!portlessNoted)
                    Note("an adapter whose place on the bus cannot be told is left alone (" +
                         info.path + ")");
                portlessNoted = true;
                continue;
            }
            // A port that failed its last units in an earlier run is held from the start.
            if (checked.insert(info.port).second) HoldIfFailing(info.port);
            if (held.count(info.port)) continue;
            present.push_back({info.port, identity, info.path, info.serial});
        }
    }
    for (const PresentAdapter& a :
         tracker.Poll(setup.clock->NowMs(), present, tally.StartsAllowed()))
        StartUnit(a);
}

void Station::Tick() {
    State& s = *state_;
    for (UnitEvent& e : s.queue.Take()) {
        if (e.finished)
            s.Finish(e);
        else
            s.observer.UnitStage(e.port, e.stage, e.percent);
    }
    // The passed units' logs are listed once per step, however many finished in it: their lines
    // are in the record already, and a log not yet listed is only never removed.
    if (!s.passedNow.empty()) {
        std::string error;
        if (!s.passedLogs.Passed(s.passedNow, error)) s.Note(error);
        s.passedNow.clear();
    }
    if (!s.started) return;
    if (s.tally.Stopping() && !s.stopNoted) {
        s.stopNoted = true;
        s.Note("stopping: no new unit starts; " + std::to_string(s.tally.InFlight()) +
               " in flight finish");
    }
    if (!s.tally.Stopping() && s.tally.StartsAllowed() > 0) s.Poll();
    s.books.Tick();
    if (s.books.Broken() && !s.tally.Stopping()) s.tally.RequestStop();
    // Over once the units are, and the database has had its try at every line.
    if (s.tally.Done() && !s.doneNoted && s.books.Settled()) {
        s.doneNoted = true;
        s.Note(s.tally.TallyLine() + s.books.Close());
        s.fetcher->TraceRunEnd(s.books.Broken()          ? "station done, record not written"
                               : s.tally.ExitCode() == 0 ? "station done"
                                                         : "station done, failures");
    }
    s.trace.Flush();
}

void Station::Input(const std::string& line) {
    State& s = *state_;
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (text.empty()) return;
    if (text.rfind("release ", 0) == 0) {
        Release(text.substr(8));
        return;
    }
    const size_t equals = text.find('=');
    if (equals != std::string::npos && equals > 0 && equals + 1 < text.size()) {
        const std::string port = text.substr(0, equals), id = text.substr(equals + 1);
        s.portIds[port] = id;
        s.Note("the next unit on " + port + " is " + id);
        return;
    }
    if (!s.setup.scan && !s.setup.scanOnPage) {
        s.Note("\"" + text +
               "\" is no command (release PORT, PORT=ID): start the station with --scan to take "
               "scanned IDs");
        return;
    }
    s.scanned.push_back(text);
    s.scannedAny = true;
    s.Note("scanned " + text + ": for the next unit that appears");
}

void Station::Release(const std::string& port) {
    State& s = *state_;
    s.releaseBase[port] = s.books.Record().FailuresInARow(port);
    if (!s.held.erase(port)) {
        s.Note("port " + port + " is not held");
        return;
    }
    s.Note("port " + port + " released: units start on it again");
    s.observer.PortHeld(port, false, "Released");
}

bool Station::Held(const std::string& port) const {
    return state_->held.count(port) != 0;
}

void Station::RequestStop() {
    state_->tally.RequestStop();
}

bool Station::Done() const {
    return state_->started && state_->doneNoted;
}

const StationTally& Station::Tally() const {
    return state_->tally;
}

int Station::ExitCode() const {
    return state_->books.Broken() ? 1 : state_->tally.ExitCode();
}

}  // namespace mira
