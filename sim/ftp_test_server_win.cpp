// FtpTestServer on Windows: a program under Wine cannot start Debian's python3 and talk to it
// through a pipe, so the harness (tests/win/run_with_ftp_server) starts the server and passes
// it in the environment: MIRA_FTP_TEST_PORT, MIRA_FTP_TEST_ROOT (its folder, as a Windows path),
// MIRA_FTP_TEST_LOG (the received commands), MIRA_FTP_TEST_STALL (the file that stalls) and
// MIRA_FTP_TEST_BEHAVE (the one other behaviour it has, "NAME=MODE").
// Start empties the root, so every test begins with a server that holds nothing.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/ftp_test_server.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

FtpTestServer::~FtpTestServer() {
    Stop();
}

bool FtpTestServer::Start(std::string& error, const std::string& stallFile,
                          const std::vector<std::string>& behaviours) {
    const std::string port = Env("MIRA_FTP_TEST_PORT"), root = Env("MIRA_FTP_TEST_ROOT");
    if (port.empty() || root.empty() || Env("MIRA_FTP_TEST_LOG").empty()) {
        error = "no FTP test server: run this test through tests/win/run_with_ftp_server";
        return false;
    }
    for (const std::string& b : behaviours) {
        if (b != Env("MIRA_FTP_TEST_BEHAVE")) {
            error = "the harness's server does not do " + b;
            return false;
        }
    }
    if (!stallFile.empty() && stallFile != Env("MIRA_FTP_TEST_STALL")) {
        error = "the harness's server stalls \"" + Env("MIRA_FTP_TEST_STALL") + "\", not \"" +
                stallFile + "\"";
        return false;
    }
    root_ = root;
    log_ = Env("MIRA_FTP_TEST_LOG");
    port_ = std::atoi(port.c_str());
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_, ec)) fs::remove_all(e.path(), ec);
    // Commands from earlier tests stay in the log: only what follows counts.
    logStart_ = fs::exists(log_, ec) ? fs::file_size(log_, ec) : 0;
    return port_ > 0;
}

void FtpTestServer::Stop() {
    // The harness owns the server process.
}

std::string FtpTestServer::ReceivedCommands() const {
    std::ifstream in(log_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(logStart_));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void FtpTestServer::Put(const std::string& path, const std::string& bytes) const {
    const fs::path p = root_ / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace mira
