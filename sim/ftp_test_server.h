// A real FTP server on loopback for the tests and the benchmarks: Debian's pyftpdlib, anonymous
// and read-only over a temporary folder, on a free port. On POSIX it starts the server process
// (ftp_test_server.cpp); on Windows, under Wine, it uses the one its harness started
// (ftp_test_server_win.cpp).
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mira {

class FtpTestServer {
  public:
    FtpTestServer() = default;
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;
    ~FtpTestServer();  // stops the server and removes its folder

    // Starts serving root() (created empty). A file named stallFile sends its first kilobyte and
    // then nothing. behaviours: "NAME=trickle" (2 bytes a second for ever), "NAME=endless" (zeros
    // for ever), "NAME=endless-sized" (the same, though SIZE gave the stored file's size),
    // "NAME=cut" (the first half, then a success reply). Waits at most 10 s for the
    // server to listen; false and error otherwise.
    bool Start(std::string& error, const std::string& stallFile = "",
               const std::vector<std::string>& behaviours = {});
    // Ends the server process (by its own pid) and waits for it; harmless when not running.
    void Stop();

    const std::filesystem::path& root() const { return root_; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Every command line the server has received, one per line, control characters escaped
    // ("\r", "\n", "\xNN").
    std::string ReceivedCommands() const;
    // Puts a file on the server (path relative to its root; folders are created).
    void Put(const std::string& path, const std::string& bytes) const;

  private:
    std::filesystem::path dir_, root_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path log_;    // the harness's command log (Windows)
    std::uintmax_t logStart_ = 0;  // where this test's commands begin in it
};

}  // namespace mira
