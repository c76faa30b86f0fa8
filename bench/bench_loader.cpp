// The host's cost of one loader packet: UpdateA("rc") (built-in image 213) against the simulated
// loader answering at once, on the virtual clock so that only host work is timed, with the trace
// written to log.htm and the window pumped after every continuation as in the wizard. The figure
// is set beside the 2 ms that one full-speed USB request and reply take at best.
// Then the same transfer on the real clock with the loader taking 1 ms per report, as a ratio to
// the ideal packets x 2 ms.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "base/context.h"
#include "base/platform.h"
#include "base/steady_clock.h"
#include "base/trace_log.h"
#include "bench/bench_run.h"
#include "bench/bench_work_dir.h"
#include "firmware/builtin_hex.h"
#include "firmware/catalogue.h"
#include "firmware/hex_image.h"
#include "loader/loader_packets.h"
#include "sim/own_context.h"
#include "sim/recording_window.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_loader.h"
#include "sim/virtual_clock.h"
#include "updater/wizard.h"

namespace fs = std::filesystem;

namespace mira {
namespace {

// A window whose pump has nothing to deliver: the floor of what pumping costs.
class QuietWindow : public RecordingWindow {
  public:
    using RecordingWindow::RecordingWindow;
    void PumpMessages() override { ++pumpCount; }
};

// Empty when the built-in image cannot be read.
HexImage Image213() {
    HexImage image;
    OwnContext reading;
    if (!ReadHexImage(reading, kFwSourceRc, kLoaderPathHexId, image)) image = HexImage{};
    return image;
}

// The transfer's packets for an image: the first, the continuations and the last (the
// synchronisation before them is not counted, though its exchange is in the time).
int PacketsFor(const HexImage& image) {
    return 1 + (image.dataTotalLen - 48) / 56 + 1;
}

uint16_t Sum16(const HexImage& image) {
    unsigned s = 0;
    for (uint8_t b : image.bytes) s += b;
    return static_cast<uint16_t>(s);
}

// range(0): trace written to log.htm (1) or not opened (0); range(1): the recording window's pump
// (1) or one that delivers nothing (0).
void BM_TransferZeroLatency(benchmark::State& st) {
    BenchWorkDir work("loader");
    VirtualClock clock;
    RecordingWindow recording{clock};
    QuietWindow quiet{clock};
    WindowPlatform& window = st.range(1) ? static_cast<WindowPlatform&>(recording) : quiet;
    SimHidBus bus{clock};
    OwnContext ctx{{&clock, &bus, &window, {}}};
    Wizard run{ctx, window, nullptr};  // as main builds one for the program
    auto loader = bus.Attach(std::make_shared<SimLoader>());
    loader->reportMs = 0;
    loader->recordPackets = false;
    const HexImage image = Image213();
    if (image.dataTotalLen == 0) {
        st.SkipWithError("the built-in image was not read");
        return;
    }
    CatalogueResult firmware;
    firmware.expectedSum = Sum16(image);

    int ok = 1;
    std::chrono::duration<double, std::micro> inTransfer{0};
    for (auto _ : st) {
        st.PauseTiming();
        if (st.range(0)) ctx.trace.Open();
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ok &= run.UpdateA("rc", firmware);
        inTransfer += std::chrono::steady_clock::now() - start;
        st.PauseTiming();
        ctx.trace.Close();  // the rest of the log reaches the disk here, outside the figure
        st.ResumeTiming();
        if (!ok) break;
    }
    run.sessions.loader.aCodeDevice.reset();
    if (!ok) {
        st.SkipWithError("a transfer failed");
        return;
    }
    const int packets = PacketsFor(image);
    const double usPerPacket =
        inTransfer.count() / (static_cast<double>(st.iterations()) * packets);
    st.counters["packets"] = packets;
    st.counters["us_per_packet"] = usPerPacket;
    st.counters["ratio_to_2ms"] = usPerPacket / 2000.0;
    st.SetLabel(std::string(st.range(0) ? "trace to log.htm" : "no log file") + ", " +
                (st.range(1) ? "recording window" : "quiet window"));
}
BENCHMARK(BM_TransferZeroLatency)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

// One transfer on the real clock with 1 ms per report; false, with no figure, when it failed.
bool RealClockRun() {
    BenchWorkDir work("loader");
    SteadyClock clock;
    RecordingWindow window{clock};
    SimHidBus bus{clock};
    OwnContext ctx{{&clock, &bus, &window, {}}};
    Wizard run{ctx, window, nullptr};  // as main builds one for the program
    auto loader = bus.Attach(std::make_shared<SimLoader>());
    loader->reportMs = 1;
    const HexImage image = Image213();
    if (image.dataTotalLen == 0) {
        std::fprintf(stderr, "real clock: FAILED, no figures: the built-in image was not read\n");
        return false;
    }
    CatalogueResult firmware;
    firmware.expectedSum = Sum16(image);
    ctx.trace.Open();

    const int packets = PacketsFor(image);
    const auto start = std::chrono::steady_clock::now();
    const int ok = run.UpdateA("rc", firmware);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    run.sessions.loader.aCodeDevice.reset();
    ctx.trace.Close();
    if (!ok) {
        std::fprintf(stderr, "real clock: FAILED, no figures: the transfer was not confirmed\n");
        return false;
    }
    const double ideal = packets * 2.0;
    std::printf("\nReal clock, the loader taking 1 ms per report (2 ms per packet):\n");
    std::printf("  %d packets (image 213, %d bytes), confirmed\n", packets, image.dataTotalLen);
    std::printf("  transfer          %8.1f ms\n", took.count());
    std::printf("  ideal %d x 2 ms %8.1f ms\n", packets, ideal);
    std::printf("  ratio             %8.3f\n", took.count() / ideal);
    std::printf("  (the time also holds the synchronisation exchange and the two 5 ms pauses)\n");
    return true;
}

}  // namespace
}  // namespace mira

int main(int argc, char** argv) {
    const int status = mira::RunBenchmarks(argc, argv);
    if (status == 2) return status;
    return mira::RealClockRun() ? status : 1;
}
