// Reading Intel HEX in-process (MB/s): the largest built-in image, a generated 1 MB text in memory
// under both line rules, and the same text as a "tmp.hex" this updater made, read from the disk.
// Each reading is checked against the bytes the text was made from: a reading that fails or
// yields other bytes gives no figure, and the program exits 1. (The whole `--inspect` command
// beside objcopy is bench_inspect's.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/own_files.h"
#include "bench/bench_run.h"
#include "bench/bench_work_dir.h"
#include "firmware/builtin_hex.h"
#include "firmware/hex_image.h"
#include "res/builtin_hex/builtin_hex_shapes.h"
#include "res/builtin_hex/hex_text_writer.h"
#include "sim/own_context.h"

namespace fs = std::filesystem;

namespace mira {
namespace {

// A text and the bytes the loader path takes from it: every data byte but the first record's
// when the text has no address line (the first line is always skipped).
struct Text {
    std::string text;
    std::vector<uint8_t> loaderBytes;
};

Text Make(const HexTextShape& shape) {
    Text t;
    t.text = MakeHexText(shape, &t.loaderBytes);
    if (!shape.addressLineFirst)
        t.loaderBytes.erase(t.loaderBytes.begin(),
                            t.loaderBytes.begin() + std::min<size_t>(16, t.loaderBytes.size()));
    return t;
}

// About 1 MB: an address line, 16-byte records (their 16-bit addresses wrap every 64 KiB, which
// the loader path does not look at), the start-address and end-of-file records.
const Text& Megabyte() {
    static const Text text = [] {
        HexTextShape s;
        s.fullRecords = (1u << 20) / 45;
        s.seed = 1;
        return Make(s);
    }();
    return text;
}

// The readings' own context: no window to pump, no log file, no debugger output.
Context& Ctx() {
    static OwnContext own;
    return own;
}

// Empty when image holds what the loader path takes from text, else what went wrong.
std::string Mismatch(const HexImage& image, const Text& text) {
    if (image.bytes == text.loaderBytes &&
        image.dataTotalLen == static_cast<int32_t>(text.loaderBytes.size()))
        return {};
    return "the reading gave " + std::to_string(image.dataTotalLen) + " bytes, not the text's " +
           std::to_string(text.loaderBytes.size());
}

void BM_ReadLargestBuiltIn(benchmark::State& st) {
    const BuiltInHexShape* largest = nullptr;
    size_t largestSize = 0;
    for (const BuiltInHexShape& s : kBuiltInHexShapes) {
        const char* text = nullptr;
        size_t n = 0;
        if (!LoadBuiltInHex(Ctx(), s.id, text, n)) {
            st.SkipWithError(("built-in image " + std::to_string(s.id) + " is missing").c_str());
            return;
        }
        if (n > largestSize) largest = &s, largestSize = n;
    }
    const Text expected = Make(largest->shape);
    HexImage image;
    for (auto _ : st) {
        if (!ReadHexImage(Ctx(), kFwSourceRc, largest->id, image)) {
            st.SkipWithError("the built-in image was not read");
            return;
        }
        benchmark::DoNotOptimize(image.bytes.data());
    }
    if (const std::string why = Mismatch(image, expected); !why.empty()) {
        st.SkipWithError(why.c_str());
        return;
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * largestSize));
    st.SetLabel("image " + std::to_string(largest->id) + ", " + std::to_string(largestSize) +
                " bytes of text -> " + std::to_string(image.dataTotalLen));
}
BENCHMARK(BM_ReadLargestBuiltIn)->Unit(benchmark::kMicrosecond);

void BM_ReadMegabyteInMemory(benchmark::State& st) {
    const Text& text = Megabyte();
    const char* rule = st.range(0) ? kFwSourceFile : kFwSourceRc;
    HexImage image;
    for (auto _ : st) {
        if (!BuildHexImage(Ctx(), text.text, rule, image)) {
            st.SkipWithError("the text was not read");
            return;
        }
        benchmark::DoNotOptimize(image.bytes.data());
    }
    if (const std::string why = Mismatch(image, text); !why.empty()) {
        st.SkipWithError(why.c_str());
        return;
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.text.size()));
    st.SetLabel(std::string(rule) + " rules, " + std::to_string(image.dataTotalLen) + " bytes");
}
BENCHMARK(BM_ReadMegabyteInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The updater reads only a "tmp.hex" it made itself: the file goes on its list of own files in a
// private working folder, as a download would.
void BM_ReadMegabyteTmpHex(benchmark::State& st) {
    const Text& text = Megabyte();
    BenchWorkDir work("hex");
    std::ofstream(work.dir / "tmp.hex", std::ios::binary) << text.text;
    RecordOwnFile("tmp.hex");
    if (fs::file_size(work.dir / "tmp.hex") != text.text.size() || !IsOwnFile("tmp.hex")) {
        st.SkipWithError("tmp.hex was not written as the updater's own file");
        return;
    }
    HexImage image;
    for (auto _ : st) {
        if (!ReadHexImage(Ctx(), kFwSourceFile, 0, image)) {
            st.SkipWithError("tmp.hex was not read (the reader refused it)");
            return;
        }
        benchmark::DoNotOptimize(image.bytes.data());
    }
    if (const std::string why = Mismatch(image, text); !why.empty()) {
        st.SkipWithError(why.c_str());
        return;
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.text.size()));
    st.SetLabel("file rules, " + std::to_string(image.dataTotalLen) + " bytes");
}
BENCHMARK(BM_ReadMegabyteTmpHex)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mira

int main(int argc, char** argv) {
    return mira::RunBenchmarks(argc, argv);
}
