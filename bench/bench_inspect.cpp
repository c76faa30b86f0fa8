// `mira-updater --inspect FILE --output IMAGE` beside `objcopy -I ihex -O binary FILE IMAGE`, each
// as a whole process (started without a shell, its output to a file), on three texts: a 64 KiB
// image, the demo firmware, and a text just under the 4 MiB bound (16-byte records from address 0,
// their 16-bit addresses wrapping), which --inspect refuses. Also `--inspect` without --output and
// `--version` (the program's start-up alone). The runs alternate so that all see the same
// machine; the figures are medians of the wall time and of the CPU time the child used (user +
// system, which a busy machine disturbs less), and the ratios of the medians.
//
// Every run is checked: the exit status each command must give, and once per text the image
// itself (the same bytes as objcopy's, or none where --inspect refuses). A check that fails ends
// the benchmark with exit status 1 and no figures.
// Usage: bench_inspect [RUNS [PROGRAM]]   (default 101 runs of the mira-updater built here;
//        PROGRAM: another build of it, for a before-and-after comparison)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "res/builtin_hex/hex_text_writer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Sample {
    int status = -1;  // the exit status; -1 when not started or not exited normally
    double wallMs = 0;
    double cpuMs = 0;
};

// Runs argv as a process with its output in out; the time from starting it to reaping it.
Sample RunOnce(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    Sample s;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return s;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return s;
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status)) return s;
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    s.status = WEXITSTATUS(status);
    s.wallMs = wall.count();
    s.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Series {
    std::string label;
    std::vector<std::string> args;
    int status;  // the exit status it must give
    std::vector<double> wall, cpu;
};

struct Case {
    std::string name;
    fs::path hex;
    bool refused;  // --inspect refuses it (exit 1, no image); objcopy takes it
    double goal;   // at most this ratio of --inspect --output to objcopy
};

// Runs every series of c, alternating, runs times; false (after saying why) on the first run
// that did not do what it must.
bool Measure(const Case& c, const std::string& updater, const fs::path& dir, int runs,
             std::vector<Series>& series) {
    const fs::path ours = dir / "ours.bin", theirs = dir / "objcopy.bin", out = dir / "out.txt";
    const int refusal = c.refused ? 1 : 0;
    series = {
        {"mira-updater --inspect --output",
         {updater, "--inspect", c.hex.string(), "--output", ours.string()},
         refusal,
         {},
         {}},
        {"objcopy -I ihex -O binary",
         {"objcopy", "-I", "ihex", "-O", "binary", c.hex.string(), theirs.string()},
         0,
         {},
         {}},
        {"mira-updater --inspect", {updater, "--inspect", c.hex.string()}, refusal, {}, {}},
        {"mira-updater --version", {updater, "--version"}, 0, {}, {}},
    };
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "bench_inspect: FAILED, no figures: %s: %s\n", c.name.c_str(),
                     what.c_str());
        std::fprintf(stderr, "  its output:\n%s\n", ReadAll(out).c_str());
        return false;
    };
    // The first round warms the page cache; it also shows that both make the same image.
    std::error_code ec;
    fs::remove(ours, ec);
    for (int round = -1; round < runs; ++round) {
        for (Series& s : series) {
            const Sample sample = RunOnce(s.args, out);
            if (sample.status != s.status)
                return fail(s.label + " exited with status " + std::to_string(sample.status) +
                            ", not " + std::to_string(s.status));
            if (round < 0) continue;
            s.wall.push_back(sample.wallMs);
            s.cpu.push_back(sample.cpuMs);
        }
        if (round >= 0) continue;
        if (c.refused && fs::exists(ours, ec))
            return fail("--inspect refused it but wrote an image");
        if (!c.refused && (ReadAll(ours) != ReadAll(theirs) || ReadAll(ours).empty()))
            return fail("the image --inspect wrote differs from objcopy's");
    }
    return true;
}

void Print(const Case& c, size_t bytes, int runs, const std::vector<Series>& series) {
    std::printf("\n%s: %zu bytes of text%s; medians of %d runs:\n", c.name.c_str(), bytes,
                c.refused ? ", which --inspect refuses" : "", runs);
    std::printf("  %-33s %10s %10s\n", "", "wall", "CPU");
    for (const Series& s : series)
        std::printf("  %-33s %7.2f ms %7.2f ms\n", s.label.c_str(), Median(s.wall), Median(s.cpu));
    const double wall = Median(series[0].wall) / Median(series[1].wall);
    const double cpu = Median(series[0].cpu) / Median(series[1].cpu);
    std::printf("  ratio --inspect --output / objcopy %7.2f    %7.2f     (goal: at most %.1f)\n",
                wall, cpu, c.goal);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    const std::string updater = argc > 2 ? argv[2] : MIRA_UPDATER_PATH;
    const fs::path dir = fs::temp_directory_path() /
                         ("mira-bench-inspect-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);

    // One 64 KiB address range: 4096 records of 16 bytes, which the loader path and the strict
    // reading read alike, so --inspect vouches for it and writes the image.
    mira::HexTextShape image;
    image.fullRecords = 4096;
    image.seed = 2;
    // The most 16-byte records under 4 MiB of text (45 bytes each, with CR LF).
    mira::HexTextShape bound;
    bound.fullRecords = ((4u << 20) - 64) / 45;
    bound.seed = 3;
    std::ofstream(dir / "image.hex", std::ios::binary) << mira::MakeHexText(image);
    std::ofstream(dir / "bound.hex", std::ios::binary) << mira::MakeHexText(bound);
    const Case cases[] = {
        {"a 64 KiB image", dir / "image.hex", false, 1.5},
        {"the demo firmware", MIRA_DEMO_FIRMWARE, false, 1.5},
        {"a text just under 4 MiB", dir / "bound.hex", true, 2.0},
    };
    int status = 0;
    for (const Case& c : cases) {
        std::error_code ec;
        const uintmax_t bytes = fs::file_size(c.hex, ec);
        if (ec || (c.refused && bytes >= (4u << 20))) {
            std::fprintf(stderr,
                         "bench_inspect: FAILED, no figures: %s: %s is missing or too big\n",
                         c.name.c_str(), c.hex.string().c_str());
            status = 1;
            break;
        }
        std::vector<Series> series;
        if (!Measure(c, updater, dir, runs, series)) {
            status = 1;
            break;
        }
        Print(c, static_cast<size_t>(bytes), runs, series);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
