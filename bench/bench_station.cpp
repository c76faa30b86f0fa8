// The station updating N simulated adapters at once, N = 1, 4, 16, 64, at the simulated adapter's
// real timing (a real clock): the wall time from the station's start until every unit has
// finished, and its ratio to one adapter's. The runs mostly wait on their devices, and the units
// share the bus's listings, so sixteen adapters should take hardly longer than one.
//
// The station is ticked every kTickMs, ten times as often as the program does, so that the
// figure resolves a unit's end to 10 ms rather than to the program's 100 ms poll.
//
//   bench_station [RUNS]   (each N is run RUNS times, 2 by default; the best run counts)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/steady_clock.h"
#include "bench/bench_work_dir.h"
#include "sim/sim_rack.h"
#include "station/station.h"

namespace {

using namespace mira;

constexpr int kTickMs = 10;

// Counts the outcomes; the bench prints nothing per unit.
class Outcomes : public StationObserver {
  public:
    void UnitStage(const std::string&, const std::string&, int) override {}
    void UnitFinished(const std::string& port, bool passed, const std::string& text) override {
        if (!passed) std::fprintf(stderr, "  %s: %s\n", port.c_str(), text.c_str());
        (passed ? passed_ : failed_) += 1;
    }
    void StationNote(const std::string&) override {}
    size_t passed_ = 0, failed_ = 0;
};

// One station over n adapters in their loaders, from Start until Done; negative when it failed.
double StationMs(size_t n) {
    BenchWorkDir work("station");
    SteadyClock clock;
    SimRack rack(
        n, [&](size_t) -> Clock& { return clock; }, "loader");
    StationSetup setup;
    setup.clock = &clock;
    setup.bus = &rack;
    setup.firmwareFile = MIRA_SOURCE_DIR "/res/demo/mira_v231.hex";
    setup.count = n;
    Outcomes outcomes;
    const auto start = std::chrono::steady_clock::now();
    {
        Station station(setup, outcomes);
        std::string error;
        if (!station.Start(error)) {
            std::fprintf(stderr, "the station did not start: %s\n", error.c_str());
            return -1;
        }
        // A bound of its own: a station that never ends is a failure, not a figure.
        const auto limit = start + std::chrono::seconds(60 + 10 * n);
        while (!station.Done()) {
            if (std::chrono::steady_clock::now() > limit) {
                std::fprintf(stderr, "N = %zu: not done within the bound\n", n);
                station.RequestStop();
                return -1;
            }
            station.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (outcomes.passed_ != n) {
        std::fprintf(stderr, "N = %zu: %zu passed, %zu failed\n", n, outcomes.passed_,
                     outcomes.failed_);
        return -1;
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    std::printf(
        "station: N simulated adapters at their real timing, best of %d run(s) each, %u "
        "hardware threads\n",
        runs, std::thread::hardware_concurrency());
    double one = 0;
    for (size_t n : {1, 4, 16, 64}) {
        double best = 1e18;
        for (int r = 0; r < runs; ++r) {
            const double ms = StationMs(n);
            if (ms < 0) return 1;
            std::printf("  N = %zu run %d: %.0f ms\n", n, r + 1, ms);
            best = std::min(best, ms);
        }
        if (n == 1) one = best;
        std::printf("N = %zu: %.0f ms, ratio to N = 1: %.3f\n", n, best, best / one);
    }
    return 0;
}
