/*
 * Runs a Python FTP server as a child process, with its files in a temporary folder of its own.
 * Start creates the folder once, spawns the script and waits for the line that gives its port. Put
 * fills the served root and ReceivedCommands reads the command log; both use the folder Start
 * creates, so Start comes first. Stop ends the process but keeps the folder until destruction, so
 * a restarted server finds the same files.
 */
#include "sim/ftp_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace mira {

namespace fs = std::filesystem;

namespace {

// Debian's own interpreter: the first python3 on PATH may be another one without Debian's
// python3-pyftpdlib.
constexpr const char kPython[] = "/usr/bin/python3";

// Reads a line from fd, waiting at most timeoutMs in all.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Worked out again for each byte, so a line that trickles in cannot stretch the total
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
        char c;
        // End of file before a line break counts as no line, and the part already read is dropped.
        if (read(fd, &c, 1) != 1) return {};
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

FtpTestServer::~FtpTestServer() {
    Stop();
    if (!dir_.empty()) {
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool FtpTestServer::Start(std::string& error, const std::string& stallFile,
                          const std::vector<std::string>& behaviours) {
    Stop();
    if (dir_.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "mira-ftp-XXXXXX").string();
        // Replaces the X characters in place, so tmpl then holds the real folder name.
        if (!mkdtemp(tmpl.data())) {
            error = "cannot create the server's folder";
            return false;
        }
        dir_ = tmpl;
        root_ = dir_ / "root";
        fs::create_directories(root_);
    }
    const std::string script = std::string(MIRA_SOURCE_DIR) + "/sim/ftp_test_server.py";
    const std::string log = (dir_ / "commands.log").string();
    const std::string errLog = (dir_ / "server.err").string();
    std::vector<std::string> args = {kPython, script, "--root", root_.string(), "--log", log};
    if (!stallFile.empty()) {
        args.push_back("--stall");
        args.push_back(stallFile);
    }
    for (const std::string& b : behaviours) {
        args.push_back("--behave");
        args.push_back(b);
    }
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must be complete by now and stay
    // unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in order: standard output must be duplicated before the
    // pipe's own ends are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed the child holds the write end, so its early exit reaches ReadLine as
    // end of file instead of costing the full 10 s.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        pid_ = -1;
        error = std::string("cannot start ") + kPython;
        return false;
    }
    const std::string line = ReadLine(out[0], 10000);
    close(out[0]);
    port_ = std::atoi(line.c_str());
    // A timeout, an early exit and a line that is no number all give 0 here. Stop comes before the
    // error file is read, so the server has finished writing it.
    if (port_ <= 0) {
        Stop();
        std::ifstream err(errLog);
        std::stringstream s;
        s << err.rdbuf();
        error = "the FTP test server did not start (is python3-pyftpdlib installed?): " + s.str();
        return false;
    }
    return true;
}

void FtpTestServer::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Bounded: a server that ignores the request is killed after 5 s.
    for (int i = 0; i < 500; ++i) {
        // Gives 0 while the child still runs; a match also reaps it, so the pid must not be used
        // again.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string FtpTestServer::ReceivedCommands() const {
    // A log that does not exist yet reads as an empty string.
    std::ifstream in(dir_ / "commands.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void FtpTestServer::Put(const std::string& path, const std::string& bytes) const {
    // The path must be relative, as an absolute one would replace root_. For "a/b.hex" the folder
    // "a" is made first; an existing file is overwritten.
    const fs::path p = root_ / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace mira
