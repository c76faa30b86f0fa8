// The FTP seam on WinINet against a real server on loopback (pyftpdlib, started by
// tests/win/run_with_ftp_server): the seam's contract (tests/ftp_contract.h), which the libcurl
// client passes on Linux, and WinINet's own bounds.
#include <winsock2.h>

#include <chrono>

#include "backends/win/wininet_ftp.h"
#include "firmware/catalogue.h"
#include "firmware/local_ftp.h"
#include "sim/ftp_test_server.h"
#include "tests/fixture.h"
#include "tests/ftp_contract.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

// A loopback socket that listens but never greets: the kernel completes connections to it.
class SilentSocket {
  public:
    // The zeroed address leaves the port at 0, so bind picks a free one. getsockname must come
    // after bind to learn which, and ntohs turns it from network order into the number that
    // address() prints. Nothing calls accept: clients wait in the backlog of listen, connected but
    // without a greeting.
    SilentSocket() {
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
        listen(s_, 4);
    }
    // The socket is closed while Winsock is still up; WSACleanup then balances the constructor's
    // WSAStartup.
    ~SilentSocket() {
        closesocket(s_);
        WSACleanup();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    SOCKET s_ = INVALID_SOCKET;
    int port_ = 0;
};

class WinInetTest : public CoreFixture {
  protected:
    // The server gets the name of the file it is to stall on; the stall test must put its file
    // under that same name.
    void SetUp() override {
        CoreFixture::SetUp();
        std::string error;
        ASSERT_TRUE(server.Start(error, "stall.hex")) << error;
    }

    // EXPECT is used because ASSERT cannot leave a function that returns a value. A failed
    // connection therefore comes back as null, and callers must check it before use.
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

// Adapts WinINet and its own test server to the calls the typed contract suites make, so that the
// same tests can run over different clients.
class WinInetBackend {
  public:
    static constexpr bool kServer = true;
    bool Start(std::string& error) { return server_.Start(error); }
    void Put(const std::string& path, const std::string& bytes) { server_.Put(path, bytes); }
    std::string Address() { return server_.address(); }
    // The full URL of a folder, where Address() gives only the bare host and port.
    std::string AddressOf(const std::string& folder) {
        return "ftp://" + server_.address() + "/" + folder;
    }
    FtpClientFactory& Client() { return ftp_; }
    std::string ReceivedCommands() { return server_.ReceivedCommands(); }

  private:
    FtpTestServer server_;
    WinInetFtpClientFactory ftp_{WinInetBounds{2000, 2000, 4000}};
};

using Clients = ::testing::Types<WinInetBackend, LocalFolderBackend>;
// The general contract runs over both backends, the local folder included; the server contract
// below runs over WinINet alone.
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, FtpContract, Clients);
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, FtpServerContract, ::testing::Types<WinInetBackend>);

using Clock = std::chrono::steady_clock;

// 1 MiB, well above the 81,920 bytes of the files below, so the size limit cannot be what ends a
// transfer.
constexpr uint64_t kLimit = 1 << 20;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(WinInetTest, ASilentServerEndsConnectingWithinTheBound) {
    const SilentSocket silent;
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(ftp.Connect(silent.address(), "test", error));
    const double took = SecondsSince(start);
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 8.0);
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
}

TEST_F(WinInetTest, StalledAndTricklingTransfersEndByTheirBoundsAndLeaveNothing) {
    server.Put("stall.hex", RandomBytes(80 * 1024));
    server.Put("trickle.hex", RandomBytes(80 * 1024));
    // The time windows tell the two bounds apart. A stall must end before 3.9 s, so the 4 s bound
    // cannot have ended it; the trickle must last at least 3.9 s, so the 2 s stall bound did not
    // cut it off.
    struct Case {
        const char* file;
        uint64_t limit;
        FtpError error;
        const char* text;
        double atLeast, atMost;  // seconds: the stall bound is 2 s, the whole download's 4 s
    } cases[] = {
        {"stall.hex", kLimit, FtpError::Timeout, "time allowed", 1.9, 3.9},
        {"trickle.hex", kLimit, FtpError::TimeBound, "took longer than the 4 s", 3.9, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new session for each case, so a transfer that was broken off cannot affect the next
        // one.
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

// A lone colon separates the port, while several without brackets make the whole text a V6 host:
// "::1" keeps port 21, and "[::1]:2121" needs its brackets to name another. Ports run from 1 to
// 65535; 65536 would wrap to 0 in 16 bits. One stray character, as in "21x", refuses the address
// instead of yielding 21.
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
        // For a refused address only the result counts; the host and port in its row are fillers
        // and are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

}  // namespace
}  // namespace mira::test
