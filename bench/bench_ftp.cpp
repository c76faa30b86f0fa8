// Fetching an index and an 80 KB firmware from the loopback FTP server: the updater's libcurl
// client beside the curl command line fetching the same two files from the same server.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "backends/curl_ftp.h"
#include "sim/ftp_test_server.h"
#include "tests/files.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 30;

// An Intel HEX text of about 80 KB: 16-byte data records and the end record.
std::string FirmwareText() {
    // The fixed seed gives the same data bytes in each run, so figures from different runs
    // compare.
    std::mt19937 gen(7);
    std::string text;
    char line[64];
    // Each record is 45 characters (9 of header, 32 of data, 2 of checksum, CR LF), so the loop
    // stops after 1821 records, at 81945 characters. The last address is 29120, well inside 16
    // bits.
    for (unsigned addr = 0; text.size() < 80 * 1024; addr += 16) {
        // The checksum covers the length byte 0x10, both address bytes and the data; the record
        // type 00 adds nothing.
        unsigned sum = 0x10 + (addr >> 8) + (addr & 0xFF);
        int n = std::snprintf(line, sizeof line, ":10%04X00", addr & 0xFFFF);
        for (int i = 0; i < 16; ++i) {
            unsigned b = gen() & 0xFF;
            sum += b;
            n += std::snprintf(line + n, sizeof line - n, "%02X", b);
        }
        // The two's complement of the sum's low byte: 0x30 gives D0. The outer mask matters when
        // that byte is 0, where 0x100 must become 00.
        std::snprintf(line + n, sizeof line - n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\r\n";
}

// Counts in floating point, so fractions survive: 1500 microseconds give 1.5.
double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the curl command with its standard output discarded; true when it succeeded.
bool RunCurlCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // posix_spawnp wants char* entries; they point into args, which outlives the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected, so curl's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Waits for the process to end, so the caller's time covers its whole life; an end by a signal
    // counts as failure.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Figures {
    double median, mean, min;
};

// Takes a copy to sort, which must not be empty. With 30 values the median is v[15], the upper of
// the two middle ones.
Figures Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {v[v.size() / 2], sum / v.size(), v.front()};
}

}  // namespace

int main() {
    mira::FtpTestServer server;
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "bench_ftp: %s\n", error.c_str());
        return 1;
    }
    const std::string index =
        "KV_TARN0X,v1.00,0x1111,tarn.hex\r\nKV_MIRAOEM,v2.10,0xC0DE,fw.hex\r\n";
    const std::string firmware = FirmwareText();
    server.Put("quarnhex/upg.txt", index);
    server.Put("fw.hex", firmware);

    // The process id keeps benchmarks running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("mira-bench-ftp-" + std::to_string(getpid()));
    fs::create_directories(dir);
    mira::CurlFtpClientFactory client;
    const std::string base = "ftp://" + server.address() + "/";

    std::vector<double> ours, theirs, startUp;
    for (int round = 0; round < kRounds; ++round) {
        // Removed before the clock starts, so the comparison below cannot pass on files left by
        // the previous fetch.
        for (const char* n : {"upg.txt", "tmp.hex"}) fs::remove(dir / n);
        auto t0 = std::chrono::steady_clock::now();
        {
            // Each round connects anew, as each curl process must, so both times include
            // connecting and logging in.
            auto session = client.Connect(server.address(), "bench_ftp", error);
            if (!session ||
                session->GetFile("/quarnhex/upg.txt", (dir / "upg.txt").string(), 64 << 10) !=
                    mira::FtpError::None ||
                session->GetFile("fw.hex", (dir / "tmp.hex").string(), 4 << 20) !=
                    mira::FtpError::None) {
                std::fprintf(stderr, "bench_ftp: the updater's client failed: %s\n", error.c_str());
                return 1;
            }
        }  // the session ends here (QUIT), as the catalogue's does
        // The clock is read before the files are compared, which keeps the checking out of the
        // figure.
        ours.push_back(Ms(std::chrono::steady_clock::now() - t0));
        if (mira::test::ReadFile(dir / "upg.txt") != index ||
            mira::test::ReadFile(dir / "tmp.hex") != firmware) {
            std::fprintf(stderr, "bench_ftp: the updater's client fetched other bytes\n");
            return 1;
        }

        for (const char* n : {"upg.txt", "tmp.hex"}) fs::remove(dir / n);
        t0 = std::chrono::steady_clock::now();
        // One curl process, both files on one connection, the same commands on the wire.
        if (!RunCurlCommand({"curl", "-s", "-S", "--ftp-method", "nocwd", "-o",
                             (dir / "upg.txt").string(), base + "%2Fquarnhex/upg.txt", "-o",
                             (dir / "tmp.hex").string(), base + "fw.hex"})) {
            std::fprintf(stderr, "bench_ftp: the curl command failed\n");
            return 1;
        }
        theirs.push_back(Ms(std::chrono::steady_clock::now() - t0));

        // What the curl command costs before it talks to anyone.
        t0 = std::chrono::steady_clock::now();
        if (!RunCurlCommand({"curl", "--version"})) {
            std::fprintf(stderr, "bench_ftp: curl --version failed\n");
            return 1;
        }
        startUp.push_back(Ms(std::chrono::steady_clock::now() - t0));
        if (mira::test::ReadFile(dir / "upg.txt") != index ||
            mira::test::ReadFile(dir / "tmp.hex") != firmware) {
            std::fprintf(stderr, "bench_ftp: the curl command fetched other bytes\n");
            return 1;
        }
    }
    fs::remove_all(dir);

    // The updater's client runs inside this process while curl is started afresh each round, so
    // the third series shows how much of curl's time is start-up.
    const Figures a = Summarise(ours), b = Summarise(theirs), c = Summarise(startUp);
    std::printf("index %zu bytes + firmware %zu bytes from the loopback FTP server, %d rounds\n",
                index.size(), firmware.size(), kRounds);
    std::printf("%-28s median %7.2f ms  mean %7.2f ms  min %7.2f ms\n", "updater (libcurl session)",
                a.median, a.mean, a.min);
    std::printf("%-28s median %7.2f ms  mean %7.2f ms  min %7.2f ms\n", "curl command line",
                b.median, b.mean, b.min);
    std::printf("%-28s median %7.2f ms  mean %7.2f ms  min %7.2f ms\n", "curl --version (start-up)",
                c.median, c.mean, c.min);
    // Below 1 the updater's client is faster: medians of 3 ms and 12 ms give 0.25. Curl's start-up
    // time is not subtracted.
    std::printf("ratio updater / curl command (median) %.2f\n", a.median / b.median);
    return 0;
}
