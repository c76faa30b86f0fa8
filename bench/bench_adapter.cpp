// The host's cost of one adapter package: UpdateB's work on built-in image 213 (1758 packages)
// against the simulated adapter answering at once, on the virtual clock so that only host work is
// timed, with the trace (four lines per package) written to log.htm. The figure is set beside the
// 2 ms that one full-speed USB request and reply take at best.
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <string_view>

#include "adapter/adapter_transfer.h"
#include "base/context.h"
#include "base/platform.h"
#include "base/trace_log.h"
#include "bench/bench_run.h"
#include "bench/bench_work_dir.h"
#include "firmware/builtin_hex.h"
#include "sim/own_context.h"
#include "sim/recording_window.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "sim/virtual_clock.h"
#include "updater/wizard.h"
#include "usb/open_device.h"

namespace fs = std::filesystem;

namespace mira {
namespace {

// range(0): trace written to log.htm (1) or not opened (0).
void BM_UpdateBZeroLatency(benchmark::State& st) {
    BenchWorkDir work("adapter");
    VirtualClock clock;
    RecordingWindow window{clock};
    const char* text = nullptr;
    size_t length = 0;
    OwnContext loading;
    if (!LoadBuiltInHex(loading, kUpdateBHexIdDefault, text, length)) {
        st.SkipWithError("no built-in image");
        return;
    }

    int ok = 1;
    size_t packages = 0;
    std::chrono::duration<double, std::micro> inTransfer{0};
    for (auto _ : st) {
        st.PauseTiming();
        SimHidBus bus{clock};
        // Each transfer's run on its own context, as the program builds one.
        OwnContext ctx{{&clock, &bus, &window, {}}};
        Wizard run{ctx, window, nullptr};
        SimMiraDevice adapter(bus, "app");
        adapter->reportMs = 0;
        SearchInto(ctx, run.sessions.adapter.adapterDevice, VIDPID_MIRA);
        if (st.range(0)) ctx.trace.Open();
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ok &= run.SendHexTextB(std::string_view(text, length));
        inTransfer += std::chrono::steady_clock::now() - start;
        st.PauseTiming();
        packages = adapter->packages.size();
        ctx.trace.Close();  // the rest of the log reaches the disk here, outside the figure
        run.sessions.adapter.adapterDevice.reset();
        st.ResumeTiming();
        if (!ok) {
            st.SkipWithError("a transfer failed");
            return;
        }
    }
    const double usPerPackage =
        inTransfer.count() / (static_cast<double>(st.iterations()) * static_cast<double>(packages));
    st.counters["packages"] = static_cast<double>(packages);
    st.counters["us_per_package"] = usPerPackage;
    st.counters["ratio_to_2ms"] = usPerPackage / 2000.0;
    st.SetLabel(st.range(0) ? "trace to log.htm" : "no log file");
}
BENCHMARK(BM_UpdateBZeroLatency)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mira

int main(int argc, char** argv) {
    return mira::RunBenchmarks(argc, argv);
}
