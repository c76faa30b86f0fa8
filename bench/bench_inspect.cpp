// `mira-updater --inspect` of a 64 KiB image beside `objcopy -I ihex -O binary` of the same
// text, each as a whole process (started without a shell, its output to files); also
// `mira-updater --version` (the program's start-up alone) and `--inspect --output` (which writes
// the image, as objcopy does). The runs alternate so that all see the same machine; the figures
// are medians of the wall time and of the CPU time the child used (user + system, which a busy
// machine disturbs less). It prints the ratios of the medians.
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
#include <string>
#include <vector>

#include "res/builtin_hex/hex_text_writer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Sample {
    double wallMs = -1;
    double cpuMs = -1;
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return s;
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    s.wallMs = wall.count();
    s.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return s;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    const char* label;
    std::vector<std::string> args;
    std::vector<double> wall, cpu;
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    const fs::path dir = fs::temp_directory_path() /
                         ("mira-bench-inspect-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    // One 64 KiB address range: 4096 records of 16 bytes, which the loader path and the strict
    // reading read alike, so --inspect vouches for it and exits 0.
    mira::HexTextShape shape;
    shape.fullRecords = 4096;
    shape.seed = 2;
    const std::string text = mira::MakeHexText(shape);
    const fs::path hex = dir / "image.hex";
    std::ofstream(hex, std::ios::binary) << text;
    const std::string updater = argc > 2 ? argv[2] : MIRA_UPDATER_PATH;
    std::vector<Series> series = {
        {"mira-updater --inspect", {updater, "--inspect", hex.string()}, {}, {}},
        {"objcopy -I ihex -O binary",
         {"objcopy", "-I", "ihex", "-O", "binary", hex.string(), (dir / "objcopy.bin").string()},
         {},
         {}},
        {"mira-updater --version", {updater, "--version"}, {}, {}},
        {"mira-updater --inspect --output",
         {updater, "--inspect", hex.string(), "--output", (dir / "ours.bin").string()},
         {},
         {}},
    };
    for (Series& s : series) RunOnce(s.args, dir / "out.txt");  // warm the page cache
    for (int i = 0; i < runs; ++i) {
        for (Series& s : series) {
            const Sample sample = RunOnce(s.args, dir / "out.txt");
            if (sample.wallMs < 0) s.failed = true;
            s.wall.push_back(sample.wallMs);
            s.cpu.push_back(sample.cpuMs);
        }
    }
    std::printf(
        "A %zu-byte Intel HEX text (a 64 KiB image), each command a whole process; "
        "medians of %d runs:\n",
        text.size(), runs);
    std::printf("  %-33s %10s %10s\n", "", "wall", "CPU");
    for (const Series& s : series) {
        if (s.failed) {
            std::printf("  %-33s failed (exit status not 0, or not started)\n", s.label);
            continue;
        }
        std::printf("  %-33s %7.2f ms %7.2f ms\n", s.label, Median(s.wall), Median(s.cpu));
    }
    int status = 0;
    if (series[0].failed || series[1].failed) {
        std::printf("  no ratio\n");
        status = 1;
    } else {
        std::printf("  ratio inspect / objcopy            %7.2f    %7.2f     (goal: at most 1.5)\n",
                    Median(series[0].wall) / Median(series[1].wall),
                    Median(series[0].cpu) / Median(series[1].cpu));
        if (!series[3].failed)
            std::printf(
                "  ratio with --output                %7.2f    %7.2f     (both write the image)\n",
                Median(series[3].wall) / Median(series[1].wall),
                Median(series[3].cpu) / Median(series[1].cpu));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
