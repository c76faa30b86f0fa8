/*
 * Runs the virtual adapter as a child process for each kernel test and lets the test judge it by
 * the files it writes. A test starts on a wiped working directory, starts the adapter there, then
 * polls the bus, the event file and the log until the expected state shows or a deadline passes.
 * Child processes go through one spawn helper and one bounded wait, whose result tells a child
 * that still runs from one that ended. Teardown drops the device handles before it stops the
 * adapter, then waits for the bus to empty.
 */
#include "tests/kernel/kernel_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>

#include "base/platform.h"
#include "base/trace_log.h"
#include "base/update_progress.h"

extern char** environ;

namespace mira::kernel {
namespace fs = std::filesystem;

fs::path SiblingProgram(const std::string& name) {
    // The path comes from the running executable, not the current directory, which SetUp changes
    // for every test.
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

uint16_t Sum16(const uint8_t* p, size_t n) {
    // The sum runs in unsigned and only its low 16 bits are kept: 300 bytes of 0xFF add up to
    // 76500 and give 10964.
    return static_cast<uint16_t>(std::accumulate(p, p + n, 0u));
}

uint32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift, since as an int a value of 0x80 or
    // more would reach the sign bit. Bytes 78 56 34 12 give 0x12345678.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

uint64_t MonoUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const auto& p : parts) {
        const size_t found = text.find(p, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << p << "\" missing (in order) from:\n"
                                                 << text;
        // The search resumes behind the match, so a text listed twice must occur twice.
        at = found + p.size();
    }
    return ::testing::AssertionSuccess();
}

std::string Notices(const RecordingWindow& window) {
    std::string all;
    for (const auto& n : window.notices) all += "[" + n.title + "] " + n.text + "\n";
    return all;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
    std::string text = ":020000040000FA\r\n";
    char line[64];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(16, bytes.size() - at);
        // The record checksum covers the length, both address bytes, the type (0 here) and the
        // data. Bytes 01 02 at address 0 sum to 2 + 1 + 2 = 5, so the record is :020000000102FB.
        unsigned sum = n + (at >> 8 & 0xFF) + (at & 0xFF);
        int len = std::snprintf(line, sizeof line, ":%02zX%04zX00", n, at & 0xFFFF);
        for (size_t i = 0; i < n; ++i) {
            len += std::snprintf(line + len, sizeof line - len, "%02X", bytes[at + i]);
            sum += bytes[at + i];
        }
        // The outer mask turns 0x100 into 00 when the sum's low byte is already zero.
        std::snprintf(line + len, sizeof line - len, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\r\n";
}

namespace {

// Starts program in dir; its standard output and error go to output when one is named.
pid_t Spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
            const fs::path& output = {}) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, so all must not change from here until the
    // spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so a relative output path is opened inside
    // dir.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // Standard error shares the opened file and its offset, so the two streams do not
        // overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// waitpid with a bound; the exit status, or -1 when the child did not end in time.
int WaitFor(pid_t pid, uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // WNOHANG makes this a poll: 0 means the child still runs, its pid means it has ended and
        // is now reaped.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        // The value -2 stands for a child that still runs, apart from -1 for a signal death or a
        // failed wait; callers kill only on -2. The deadline is checked after the poll, so even a
        // timeout of 0 looks once.
        if (std::chrono::steady_clock::now() >= end) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int RunProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
               const fs::path& output, uint32_t timeoutMs) {
    const pid_t pid = Spawn(program, args, dir, output);
    if (pid < 0) return -1;
    const int rc = WaitFor(pid, timeoutMs);
    if (rc != -2) return rc;
    kill(pid, SIGKILL);
    // The killed child still has to be waited for, or it would stay behind as a zombie.
    WaitFor(pid, 5000);
    return -1;
}

bool VirtualAdapter::Start(const fs::path& dir, const std::vector<std::string>& args) {
    // A second Start replaces the running adapter, and the old files go so that Events and Flash
    // cannot show an earlier run.
    Stop();
    dir_ = dir;
    fs::remove(dir / "events");
    fs::remove(dir / "flash.bin");
    std::vector<std::string> all{"--events", (dir / "events").string(), "--flash-out",
                                 (dir / "flash.bin").string()};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = Spawn(SiblingProgram("uhid_adapter"), all, dir);
    return pid_ > 0;
}

void VirtualAdapter::Stop() {
    // Makes Stop harmless before a start, after a failed one and when repeated, as when the
    // destructor follows TearDown.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (WaitFor(pid_, 3000) == -2) {
        kill(pid_, SIGKILL);
        WaitFor(pid_, 3000);
    }
    pid_ = -1;
}

void KernelHid::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    workDir = fs::temp_directory_path() / "kernel-hid" / info->name();
    fs::remove_all(workDir);
    fs::create_directories(workDir);
    // LogText looks for log.htm in workDir, so the directory is changed before the trace opens.
    fs::current_path(workDir);
    ctx.trace.Open();
}

void KernelHid::TearDown() {
    // Handles first, so the adapter leaves a bus on which nobody holds it.
    wizard.sessions.loader.aCodeDevice.reset();
    wizard.sessions.adapter.adapterDevice.reset();
    ctx.trace.Close();
    ctx.progress.Reset();
    adapter.Stop();
    // The next case starts on an empty bus.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Both vendor ids must be gone, as the adapter may have ended under either identity; after 5 s
    // the wait gives up without failing the test.
    while ((!bus.Enumerate(VIDPID_LDROM.vid).empty() || !bus.Enumerate(VIDPID_MIRA.vid).empty()) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The events stay readable after Stop, since they are in a file and the adapter object keeps
    // its directory.
    if (HasFailure()) std::printf("--- adapter events:\n%s---\n", adapter.Events().c_str());
}

void KernelHid::StartAdapter(VidPid identity, std::vector<std::string> args) {
    // Any identity other than VIDPID_LDROM starts the adapter as the application.
    args.insert(args.begin(), {"--start", identity == VIDPID_LDROM ? "loader" : "app"});
    ASSERT_TRUE(adapter.Start(workDir, args)) << "uhid_adapter did not start";
    ASSERT_TRUE(WaitListed(identity, 5000)) << "the adapter's identity was not listed";
}

bool KernelHid::WaitListed(VidPid identity, uint32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The bus is asked by vendor id alone, so the product id is compared here. With ms at 0
        // this is a single look at the present state, which the mode tests use to check that an
        // identity is absent.
        for (const auto& i : bus.Enumerate(identity.vid))
            if (i.productId == identity.pid) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

::testing::AssertionResult KernelHid::AdapterDid(const std::vector<std::string>& events) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        auto r = InOrder(adapter.Events(), events);
        // The whole event file is read anew each round; at the deadline the last mismatch is
        // returned, with the text it was found in.
        if (r || std::chrono::steady_clock::now() >= end) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string KernelHid::LogText() {
    // Flushed first, so that entries still held in memory are in the file before it is read.
    ctx.trace.Flush();
    return ReadText(workDir / "log.htm");
}

}  // namespace mira::kernel
