// The FTP seam on WinINet against a real server on loopback (pyftpdlib, started by
// tests/win/run_with_ftp_server): the cases the libcurl client passes on Linux, at the seam and
// through the catalogue.
#include <winsock2.h>

#include <chrono>
#include <random>
#include <sstream>

#include "backends/win/wininet_ftp.h"
#include "firmware/catalogue.h"
#include "firmware/local_ftp.h"
#include "sim/ftp_test_server.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

bool HasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

std::string RandomBytes(size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::vector<std::string> WorkFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "log.htm") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A loopback socket that listens but never greets (listening) or was closed (not listening):
// the kernel completes connections to the first, refuses them on the second.
class Socket {
  public:
    explicit Socket(bool listening) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        s_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int len = sizeof a;
        getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (listening) {
            listen(s_, 4);
        } else {
            closesocket(s_);
            s_ = INVALID_SOCKET;
        }
    }
    ~Socket() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
        WSACleanup();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    SOCKET s_ = INVALID_SOCKET;
    int port_ = 0;
};

class WinInetTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        std::string error;
        ASSERT_TRUE(server.Start(error, "stall.hex")) << error;
    }

    std::unique_ptr<FtpSession> Connect() {
        std::string error;
        auto session = ftp.Connect(server.address(), "test", error);
        EXPECT_TRUE(session) << error;
        return session;
    }

    FtpTestServer server;
    // The trickling file sends every second: a stall bound of 2 s never ends it, 4 s in all do.
    WinInetFtpClientFactory ftp{WinInetBounds{2000, 2000, 4000}};
};

using Clock = std::chrono::steady_clock;

constexpr uint64_t kLimit = 1 << 20;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(WinInetTest, FetchesTheIndexAndABinaryFirmwareAnonymouslyInPassiveMode) {
    const std::string index = "KV_MIRAOEM,v2.10,0xC0DE,fw.hex\r\n";
    const std::string firmware = RandomBytes(80 * 1024);  // every byte value, "\r\n" included
    server.Put("quarnhex/upg.txt", index);
    server.Put("fw.hex", firmware);

    auto session = Connect();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->GetFile("/quarnhex/upg.txt", "upg.txt", kLimit), FtpError::None)
        << session->DescribeLastError();
    ASSERT_EQ(session->GetFile("fw.hex", "tmp.hex", kLimit), FtpError::None)
        << session->DescribeLastError();
    session.reset();
    EXPECT_EQ(ReadFile(workDir / "upg.txt"), index);
    EXPECT_TRUE(ReadFile(workDir / "tmp.hex") == firmware);
    EXPECT_EQ(WorkFiles(workDir), (std::vector<std::string>{"tmp.hex", "upg.txt"}));

    const std::string received = server.ReceivedCommands();
    EXPECT_TRUE(HasLine(received, "USER anonymous")) << received;
    EXPECT_TRUE(HasLine(received, "TYPE I")) << received;
    EXPECT_TRUE(HasLine(received, "EPSV") || HasLine(received, "PASV")) << received;
    EXPECT_EQ(received.find("PORT"), std::string::npos) << received;
    EXPECT_TRUE(HasLine(received, "RETR /quarnhex/upg.txt")) << received;
    EXPECT_TRUE(HasLine(received, "RETR fw.hex")) << received;
}

TEST_F(WinInetTest, TheCatalogueFetchesThroughWinInet) {
    // The demo firmware: the catalogue keeps only a download that matches its checksum.
    const std::string firmware = ReadFile(MIRA_SOURCE_DIR "/res/demo/mira_v231.hex");
    ASSERT_FALSE(firmware.empty());
    server.Put("quarnhex/upg.txt", "KV_MIRAOEM,v2.31,0x0749,fw.hex\n");
    server.Put("fw.hex", firmware);
    FtpClientByAddress byAddress(ftp);
    UseFtp(&byAddress);
    wizard.catalogue.SetServer(server.address());

    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::WelcomePage, wizard.editions),
              Outcome::Done);
    EXPECT_EQ(wizard.catalogue.Found().version, "v2.31");
    EXPECT_EQ(wizard.catalogue.Found().expectedSum, 0x0749u);
    EXPECT_TRUE(ReadFile(workDir / "tmp.hex") == firmware);
    EXPECT_TRUE(window.notices.empty());
    EXPECT_TRUE(wizard.catalogue.Done());
}

TEST_F(WinInetTest, ARefusedConnectionFailsAtOnceNamingTheAddressAndPort) {
    const Socket closed(false);
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(ftp.Connect(closed.address(), "test", error));
    EXPECT_LT(SecondsSince(start), 5.0);  // refused at once; room for a busy machine
    const std::string port = closed.address().substr(closed.address().find(':') + 1);
    EXPECT_EQ(error.rfind("Failed to connect to 127.0.0.1 port " + port + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("Failed to connect to 127.0.0.1 port " + port + ": ").size());
}

TEST_F(WinInetTest, ASilentServerEndsConnectingWithinTheBound) {
    const Socket silent(true);
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(ftp.Connect(silent.address(), "test", error));
    const double took = SecondsSince(start);
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 8.0);
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
}

TEST_F(WinInetTest, AMissingFileIsRemoteMissingWithTheServersReplyAndLeavesNothing) {
    auto session = Connect();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetFile("nothere.hex", "x.hex", kLimit), FtpError::RemoteMissing);
    EXPECT_NE(session->DescribeLastError().find("550"), std::string::npos)
        << session->DescribeLastError();
    EXPECT_TRUE(WorkFiles(workDir).empty());
}

TEST_F(WinInetTest, AnExistingLocalFileIsNeverReplaced) {
    server.Put("fw.hex", "new firmware");
    WriteFile(workDir / "tmp.hex", "mine");
    auto session = Connect();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetFile("fw.hex", "tmp.hex", kLimit), FtpError::LocalExists);
    EXPECT_EQ(ReadFile(workDir / "tmp.hex"), "mine");
    EXPECT_NE(session->DescribeLastError().find("exists already"), std::string::npos);
    EXPECT_FALSE(HasLine(server.ReceivedCommands(), "RETR fw.hex"));
    EXPECT_EQ(WorkFiles(workDir), std::vector<std::string>{"tmp.hex"});
}

TEST_F(WinInetTest, StalledTricklingAndOversizedTransfersEndByTheirBoundsAndLeaveNothing) {
    server.Put("stall.hex", RandomBytes(80 * 1024));
    server.Put("trickle.hex", RandomBytes(80 * 1024));
    server.Put("big.hex", RandomBytes(80 * 1024));
    struct Case {
        const char* file;
        uint64_t limit;
        FtpError error;
        const char* text;
        double atLeast, atMost;  // seconds: the stall bound is 2 s, the whole download's 4 s
    } cases[] = {
        {"stall.hex", kLimit, FtpError::Timeout, "time allowed", 1.9, 3.9},
        {"trickle.hex", kLimit, FtpError::TimeBound, "took longer than the 4 s", 3.9, 10.0},
        {"big.hex", 1000, FtpError::SizeBound, "larger than the 1000 bytes", 0.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto session = Connect();
        ASSERT_TRUE(session);
        const auto start = Clock::now();
        EXPECT_EQ(session->GetFile(c.file, "tmp.hex", c.limit), c.error);
        const double took = SecondsSince(start);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.atMost);
        EXPECT_NE(session->DescribeLastError().find(c.text), std::string::npos)
            << session->DescribeLastError();
        // What did arrive is gone with its temporary file.
        EXPECT_TRUE(WorkFiles(workDir).empty());
    }
}

TEST(WinInetAddresses, HostsPortsAndBracketedV6AreSplitAndAnythingElseRefused) {
    struct Case {
        const char* address;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1", 21},
        {"ftp.example.org:2121", true, "ftp.example.org", 2121},
        {"[::1]:2121", true, "::1", 2121},
        {"::1", true, "::1", 21},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:21x", false, "", 0},
        {"ho st", false, "", 0},
        {"host/../x", false, "", 0},
        {"", false, "", 0},
        {"[::1", false, "", 0},
        {"user@host", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string host;
        uint16_t port = 0;
        ASSERT_EQ(SplitFtpAddress(c.address, host, port), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

}  // namespace
}  // namespace mira::test
