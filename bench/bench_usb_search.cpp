// What one device search costs: the updater's search (one listing of the present interfaces,
// examined in order) beside the reference search that takes a fresh listing at each of 255
// interface indexes, on the simulated bus with 1, 10 and 50 interfaces present. A listing on a
// real system costs far more than the simulated one, so each listing is charged kListCostMs (the
// low end on Linux; Windows is slower) and the figures are what a search would take with it.
// Also: what one real hidapi listing costs on this machine.
#include <benchmark/benchmark.h>
#include <hidapi.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>

#include "backends/hidapi_bus.h"
#include "base/platform.h"
#include "bench/bench_run.h"
#include "sim/own_context.h"
#include "sim/sim_hid_bus.h"
#include "sim/virtual_clock.h"
#include "usb/open_device.h"

namespace mira {
namespace {

constexpr uint32_t kListCostMs = 5;
constexpr VidPid kTarget = VIDPID_LDROM;

// Forwards to the simulated bus, and charges every listing to the virtual clock.
class ChargedBus : public HidBus {
  public:
    ChargedBus(SimHidBus& bus, VirtualClock& clock) : bus_(bus), clock_(clock) {}
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override {
        ++lists;
        clock_.Advance(kListCostMs);
        return bus_.Enumerate(vendorId);
    }
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override {
        return bus_.Open(info);
    }
    int lists = 0;

  private:
    SimHidBus& bus_;
    VirtualClock& clock_;
};

// The reference: a fresh listing for each index from 0 to 254, the interface at that index
// opened and its IDs compared after the open.
DeviceHandle Reference255(Context& ctx, uint16_t vendorId, uint16_t productId) {
    for (size_t index = 0; index < 255; ++index) {
        ctx.pump.PumpMessages();
        const auto list = ctx.hid.Enumerate(vendorId);
        if (index >= list.size()) continue;
        DeviceHandle h = ctx.hid.Open(list[index]);
        if (!h) continue;
        if (list[index].vendorId == vendorId && list[index].productId == productId) return h;
    }
    return nullptr;
}

struct Figures {
    double cpuUs = 0;     // measured per search, on the simulated bus
    double listedMs = 0;  // listings per search times kListCostMs
};
std::map<std::pair<int, int>, Figures> gFigures;  // (algorithm, scenario) -> figures

// Interfaces present: n of the same vendor; the target is the last of them when hit, absent else.
void RunSearch(benchmark::State& s, bool reference) {
    const int n = static_cast<int>(s.range(0));
    const bool hit = s.range(1) != 0;
    VirtualClock clock;
    SimHidBus sim(clock);
    for (int i = 0; i < n; ++i) {
        const uint16_t pid = (hit && i == n - 1) ? kTarget.pid : uint16_t(0x1000 + i);
        sim.Attach(std::make_shared<SimGenericDevice>(kTarget.vid, pid));
    }
    ChargedBus bus(sim, clock);
    OwnContext ctx{{&clock, &bus, nullptr, {}}};

    int searches = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : s) {
        DeviceHandle h = reference ? Reference255(ctx, kTarget.vid, kTarget.pid)
                                   : OpenDeviceUsb(ctx, kTarget.vid, kTarget.pid);
        if ((h != nullptr) != hit) {
            s.SkipWithError(hit ? "the search missed the present device"
                                : "the search found a device that is not there");
            return;
        }
        benchmark::DoNotOptimize(h);
        ++searches;
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    Figures& f = gFigures[{reference ? 1 : 0, n * 2 + (hit ? 1 : 0)}];
    f.cpuUs = us / searches;
    f.listedMs = double(bus.lists) * kListCostMs / searches;
    s.counters["lists_per_search"] = double(bus.lists) / searches;
    s.counters["ms_with_list_cost"] = f.listedMs + f.cpuUs / 1000;
}

void BM_OneListSearch(benchmark::State& s) {
    RunSearch(s, false);
}
void BM_Reference255Lists(benchmark::State& s) {
    RunSearch(s, true);
}

void SearchArgs(benchmark::internal::Benchmark* b) {
    for (int n : {1, 10, 50})
        for (int hit : {0, 1}) b->Args({n, hit});
    b->ArgNames({"interfaces", "hit"});
}
BENCHMARK(BM_OneListSearch)->Apply(SearchArgs);
BENCHMARK(BM_Reference255Lists)->Apply(SearchArgs);

// One real listing through the updater's bus (vendor filter), and hidapi's unfiltered listing.
void BM_HidapiEnumerateVendor(benchmark::State& s) {
    // The bus lists nothing when hidapi cannot start: that would time no listing at all.
    if (hid_init() != 0) {
        s.SkipWithError("hid_init failed");
        return;
    }
    HidapiBus bus;
    for (auto _ : s) benchmark::DoNotOptimize(bus.Enumerate(VIDPID_MIRA.vid));
}
BENCHMARK(BM_HidapiEnumerateVendor)->Unit(benchmark::kMicrosecond);

void BM_HidapiEnumerateAll(benchmark::State& s) {
    if (hid_init() != 0) {
        s.SkipWithError("hid_init failed");
        return;
    }
    for (auto _ : s) {
        hid_device_info* all = hid_enumerate(0, 0);
        benchmark::DoNotOptimize(all);
        hid_free_enumeration(all);
    }
    hid_exit();
}
BENCHMARK(BM_HidapiEnumerateAll)->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    std::printf(
        "\nOne search, each listing charged %u ms (CPU time measured on the simulated bus):\n",
        kListCostMs);
    std::printf("%-11s %-5s %18s %18s %8s\n", "interfaces", "hit", "one listing (ms)",
                "255 listings (ms)", "ratio");
    for (int n : {1, 10, 50}) {
        for (int hit : {0, 1}) {
            const auto one = gFigures.find({0, n * 2 + hit});
            const auto ref = gFigures.find({1, n * 2 + hit});
            if (one == gFigures.end() || ref == gFigures.end()) continue;
            const double a = one->second.listedMs + one->second.cpuUs / 1000;
            const double b = ref->second.listedMs + ref->second.cpuUs / 1000;
            std::printf("%-11d %-5s %18.3f %18.3f %8.1f\n", n, hit ? "yes" : "no", a, b, b / a);
        }
    }
}

}  // namespace
}  // namespace mira

int main(int argc, char** argv) {
    const int status = mira::RunBenchmarks(argc, argv);
    // A search that failed left no figures: the summary holds only those that ran.
    if (status != 2) mira::PrintSummary();
    return status;
}
