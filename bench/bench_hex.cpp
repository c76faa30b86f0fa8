// Reading Intel HEX: the largest built-in image and a generated 1 MB text in-process (MB/s), then
// the whole `mira-updater --inspect` command beside `objcopy -I ihex -O binary` on a 64 KiB image.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "firmware/builtin_hex.h"
#include "firmware/hex_image.h"
#include "res/builtin_hex/hex_text_writer.h"
#include "sim/own_context.h"

namespace fs = std::filesystem;

namespace {

// About 1 MB: an address line, 16-byte records (their 16-bit addresses wrap every 64 KiB), the
// start-address and end-of-file records. The reader takes every record.
const std::string& MegabyteText() {
    static const std::string text = [] {
        mira::HexTextShape s;
        s.fullRecords = (1u << 20) / 45;
        s.seed = 1;
        return mira::MakeHexText(s);
    }();
    return text;
}

// The text of the command comparison: one 64 KiB address range (4095 records), which the loader
// path and the strict reading read alike, so --inspect vouches for it and exits 0. The megabyte
// text's wrapping addresses would make --inspect refuse it.
const std::string& CommandText() {
    static const std::string text = [] {
        mira::HexTextShape s;
        s.fullRecords = 4095;
        s.seed = 2;
        return mira::MakeHexText(s);
    }();
    return text;
}

fs::path WorkDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() /
                     ("mira-bench-hex-" + std::to_string(std::random_device{}()));
        fs::create_directories(d);
        std::ofstream(d / "tmp.hex", std::ios::binary) << MegabyteText();
        std::ofstream(d / "command.hex", std::ios::binary) << CommandText();
        return d;
    }();
    return dir;
}

// The readings' own context: no window to pump, no log file, no debugger output.
mira::Context& Ctx() {
    static mira::OwnContext own;
    return own;
}

void BM_ReadLargestBuiltIn(benchmark::State& st) {
    int largest = 0;
    size_t largestSize = 0;
    for (int id : mira::kBuiltInHexIds) {
        const char* text = nullptr;
        size_t n = 0;
        if (mira::LoadBuiltInHex(Ctx(), id, text, n) && n > largestSize)
            largest = id, largestSize = n;
    }
    mira::HexImage image;
    for (auto _ : st) {
        mira::ReadHexImage(Ctx(), mira::kFwSourceRc, largest, image);
        benchmark::DoNotOptimize(image.bytes.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * largestSize));
    st.SetLabel("image " + std::to_string(largest) + ", " + std::to_string(largestSize) +
                " bytes of text -> " + std::to_string(image.dataTotalLen));
}
BENCHMARK(BM_ReadLargestBuiltIn)->Unit(benchmark::kMicrosecond);

void BM_ReadMegabyteInMemory(benchmark::State& st) {
    const std::string& text = MegabyteText();
    const char* rule = st.range(0) ? mira::kFwSourceFile : mira::kFwSourceRc;
    mira::HexImage image;
    for (auto _ : st) {
        mira::BuildHexImage(Ctx(), text, rule, image);
        benchmark::DoNotOptimize(image.bytes.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
    st.SetLabel(std::string(rule) + " rules, " + std::to_string(image.dataTotalLen) + " bytes");
}
BENCHMARK(BM_ReadMegabyteInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadMegabyteTmpHex(benchmark::State& st) {
    const fs::path old = fs::current_path();
    fs::current_path(WorkDir());
    mira::HexImage image;
    for (auto _ : st) {
        mira::ReadHexImage(Ctx(), mira::kFwSourceFile, 0, image);
        benchmark::DoNotOptimize(image.bytes.data());
    }
    fs::current_path(old);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * MegabyteText().size()));
}
BENCHMARK(BM_ReadMegabyteTmpHex)->Unit(benchmark::kMicrosecond);

// Mean wall time of a shell command over runs, in milliseconds; negative when it failed.
double MeanMs(const std::string& command, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
    return d.count() / runs;
}

void CompareCommands() {
    const fs::path dir = WorkDir();
    const fs::path updater = fs::path(MIRA_BINARY_DIR) / "app" / "qt" / "mira-updater";
    const std::string in = (dir / "command.hex").string();
    const std::string quiet = " >\"" + (dir / "out.txt").string() + "\" 2>&1";
    const std::string ours = "\"" + updater.string() + "\" --inspect \"" + in + "\" --output \"" +
                             (dir / "ours.bin").string() + "\"" + quiet;
    const std::string theirs = "objcopy -I ihex -O binary \"" + in + "\" \"" +
                               (dir / "objcopy.bin").string() + "\"" + quiet;
    const int runs = 20;
    std::printf("\nThe whole command on the same %zu-byte text, mean of %d runs:\n",
                CommandText().size(), runs);
    if (!fs::exists(updater)) {
        std::printf("  mira-updater was not built here (%s): skipped\n", updater.string().c_str());
        return;
    }
    MeanMs(ours, 2);  // warm the page cache and the dynamic loader
    const double a = MeanMs(ours, runs);
    const double b = MeanMs(theirs, runs);
    const double start = MeanMs("\"" + updater.string() + "\" --version" + quiet, runs);
    std::printf("  mira-updater --inspect --output   %8.2f ms\n", a);
    std::printf("  mira-updater --version            %8.2f ms  (its start-up alone)\n", start);
    if (b < 0) {
        std::printf("  objcopy -I ihex -O binary         not available (binutils): no ratio\n");
        return;
    }
    std::printf("  objcopy -I ihex -O binary         %8.2f ms\n", b);
    std::printf("  ratio inspect / objcopy           %8.2f\n", a / b);
    std::printf("  (one 64 KiB address range: both read every line)\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CompareCommands();
    std::error_code ec;
    fs::remove_all(WorkDir(), ec);
    return 0;
}
