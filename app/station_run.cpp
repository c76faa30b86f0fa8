#include "app/station_run.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/program_start.h"
#include "app/stdin_lines.h"
#include "base/stop_request.h"
#include "base/terminal.h"
#include "firmware/temp_files.h"
#include "sim/sim_rack.h"
#include "station/station.h"
#include "station/station_units.h"
#include "station/station_view.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace mira {

namespace {

// The station's news on the view: one line per adapter in place on a terminal, else plain lines.
class ViewObserver : public StationObserver {
  public:
    explicit ViewObserver(StationView& view) : view_(view) {}
    void UnitStage(const std::string& port, const std::string& stage, int percent) override {
        view_.Update(port, stage, percent);
    }
    void UnitFinished(const std::string& port, bool, const std::string& text) override {
        view_.Finish(port, text);
    }
    void StationNote(const std::string& text) override { view_.Note(text); }

  private:
    StationView& view_;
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
                             HidBus& bus, FtpClientFactory* ftp) {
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
               Clock& clock, HidBus& bus, FtpClientFactory* ftp) {
    StationView view(stderr, CursorTerminal());
    ViewObserver observer(view);
    // The catalogue's working files (tmp.hex, upg.txt) go at the end, as after any run.
    struct TempFilesGo {
        ~TempFilesGo() { DeleteTempFiles(); }
    } tempFilesGo;
    Station station(StationSetupFor(cl, source, clock, bus, ftp), observer);
    std::string error;
    if (!station.Start(error)) {
        std::fprintf(stderr, "%s: the station cannot start: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    StdinLines input;
    input.Start();
    bool stopSeen = false;
    // Every wait here is bounded by the units' own: each run ends within its steps' limits.
    while (!station.Done()) {
        if (!stopSeen && StopRequested()) {
            stopSeen = true;
            station.RequestStop();
        }
        for (const std::string& line : input.Take()) station.Input(line);
        station.Tick();
        if (!station.Done()) clock.SleepMs(100);
    }
    std::fflush(stderr);
    return station.ExitCode();
}

}  // namespace mira
