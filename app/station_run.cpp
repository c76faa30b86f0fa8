#include "app/station_run.h"

#include <cstdio>
#include <map>
#include <vector>

#include "app/command_line.h"
#include "app/json_lines.h"
#include "app/program_start.h"
#include "app/stdin_lines.h"
#include "base/stop_request.h"
#include "base/terminal.h"
#include "firmware/temp_files.h"
#include "sim/sim_rack.h"
#include "station/station.h"
#include "station/station_record.h"
#include "station/station_units.h"
#include "station/station_view.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace mira {

namespace {

// The station's news on the view: one line per adapter in place on a terminal, else plain lines;
// with --json also one object per event on json.
class ViewObserver : public StationObserver {
  public:
    ViewObserver(StationView& view, std::FILE* json) : view_(view), json_(json) {}
    void UnitStage(const std::string& port, const std::string& stage, int percent) override {
        view_.Update(port, stage, percent);
        if (!json_) return;
        // A stage once, and its progress every 10 %.
        auto& [lastStage, lastTenth] = stages_[port];
        const int tenth = percent < 0 ? -1 : percent / 10;
        if (stage == lastStage && tenth == lastTenth) return;
        lastStage = stage;
        lastTenth = tenth;
        JsonObject o(percent < 0 ? "stage" : "progress");
        o.Add("port", port).Add("unit_id", unitIds_[port]).Add("stage", stage);
        if (percent >= 0) o.Add("percent", static_cast<int64_t>(tenth * 10));
        o.PrintTo(json_);
    }
    void UnitFinished(const std::string& port, bool, const std::string& text) override {
        view_.Finish(port, text);
        stages_.erase(port);
    }
    void StationNote(const std::string& text) override {
        view_.Note(text);
        if (json_) JsonObject("note").Add("text", text).PrintTo(json_);
    }
    void UnitStarted(const std::string& port, const std::string& unitId) override {
        unitIds_[port] = unitId;
        if (json_) JsonObject("unit").Add("port", port).Add("unit_id", unitId).PrintTo(json_);
    }
    // How the record stands: the notes have said it on the terminal already.
    void RecordStatus(const std::string& text, bool trouble) override {
        if (json_) JsonObject("record").Add("text", text).Add("trouble", trouble).PrintTo(json_);
    }
    // The unit's outcome: every column of its line under the header's names.
    void UnitRecorded(const std::vector<std::string>& fields) override {
        if (!json_) return;
        static const std::vector<std::string> names = [] {
            std::vector<std::string> n;
            for (const auto& row : ReadCsvRows(kStationCsvHeader)) n = row;
            return n;
        }();
        JsonObject o("outcome");
        o.Add("port", fields[2]).Add("unit_id", fields[9]).Add("outcome", fields[6]);
        o.Add("cause", fields[7]);
        for (size_t i = 0; i < names.size() && i < fields.size(); ++i)
            if (i != 2 && i != 9 && i != 6 && i != 7) o.Add(names[i], fields[i]);
        o.PrintTo(json_);
    }

  private:
    StationView& view_;
    std::FILE* json_;
    std::map<std::string, std::pair<std::string, int>> stages_;
    std::map<std::string, std::string> unitIds_;
};

// Whether standard error is a terminal that takes cursor movement (a Windows console only with
// its virtual terminal processing on).
bool CursorTerminal() {
    if (!IsTerminal(stderr)) return false;
#ifdef _WIN32
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) return false;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return true;
#endif
}

}  // namespace

// How long after its unit a simulated adapter comes back: the station's unplug time, and a few
// of its polls more, so it sees the port empty long enough.
constexpr uint64_t kSimComebackMs = UnitTracker::kUnpluggedAfterMs + 300;

std::string HostName() {
#ifdef _WIN32
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return "station";
    std::string utf8(static_cast<size_t>(size) * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return utf8.empty() ? "station" : utf8;
#else
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "station";
    return name;
#endif
}

StationSetup StationSetupFor(const CommandLine& cl, const RunSource& source, Clock& clock,
                             HidBus& bus, FtpClientFactory* ftp,
                             const RecordDatabaseOpener& record) {
    StationSetup setup;
    setup.clock = &clock;
    setup.bus = &bus;
    setup.ftp = ftp;
    setup.count = cl.count;
    setup.allowOlder = cl.allowOlder;
    setup.stationName = cl.stationName.empty() ? HostName() : cl.stationName;
    setup.scan = cl.scan;
    setup.keepUnitLogs = cl.keepUnitLogs;
    setup.holdAfter = cl.holdAfter;
    setup.released = cl.released;
    setup.recordAddress = cl.record;
    setup.openRecord = record;
    // Simulated adapters: one that has finished leaves and comes back in its loader as the next
    // unit on its port, just after the station counts a port empty that long as unplugged.
    if (auto* rack = cl.station && SimulatedAdapterCount(cl.simulate) ? dynamic_cast<SimRack*>(&bus)
                                                                      : nullptr)
        setup.unitFinished = [rack, &clock](const std::string& port) {
            const size_t k = rack->IndexOf(port);
            if (k < rack->size()) rack->ComeBackLater(k, clock, kSimComebackMs);
        };
    setup.applySource = [&source](Wizard& run) { source.ApplyTo(run); };
    return setup;
}

int RunStation(const CommandLine& cl, const std::string& name, const RunSource& source,
               Clock& clock, HidBus& bus, FtpClientFactory* ftp, const RecordDatabaseOpener& record,
               const StopRequest& stop) {
    StationView view(stderr, CursorTerminal());
    ViewObserver observer(view, cl.json ? stdout : nullptr);
    // The catalogue's working files (tmp.hex, upg.txt) go at the end, as after any run.
    struct TempFilesGo {
        ~TempFilesGo() { DeleteTempFiles(); }
    } tempFilesGo;
    Station station(StationSetupFor(cl, source, clock, bus, ftp, record), observer);
    std::string error;
    if (!station.Start(error)) {
        std::fprintf(stderr, "%s: the station cannot start: %s\n", name.c_str(), error.c_str());
        if (cl.json)
            JsonObject("error").Add("text", "the station cannot start: " + error).PrintTo(stdout);
        return 1;
    }
    StdinLines input;
    input.Start();
    bool stopSeen = false;
    // Every wait here is bounded by the units' own: each run ends within its steps' limits.
    while (!station.Done()) {
        if (!stopSeen && stop.Requested()) {
            stopSeen = true;
            station.RequestStop();
        }
        for (const std::string& line : input.Take()) station.Input(line);
        station.Tick();
        if (!station.Done()) clock.SleepMs(100);
    }
    std::fflush(stderr);
    if (cl.json) {
        const StationTally& t = station.Tally();
        JsonObject("tally")
            .Add("units", static_cast<int64_t>(t.Passed() + t.Failed()))
            .Add("passed", static_cast<int64_t>(t.Passed()))
            .Add("failed", static_cast<int64_t>(t.Failed()))
            .Add("exit_code", static_cast<int64_t>(station.ExitCode()))
            .PrintTo(stdout);
    }
    return station.ExitCode();
}

}  // namespace mira
