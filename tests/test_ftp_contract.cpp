// The FTP seam's contract (tests/ftp_contract.h) on the libcurl client against a real server on
// loopback (pyftpdlib), and on the local folder that file:// addresses reach.
#include "backends/curl_ftp.h"
#include "sim/ftp_test_server.h"
#include "tests/ftp_contract.h"

namespace mira::test {
namespace {

class CurlBackend {
  public:
    static constexpr bool kServer = true;
    bool Start(std::string& error) { return server_.Start(error); }
    void Put(const std::string& path, const std::string& bytes) { server_.Put(path, bytes); }
    std::string Address() { return server_.address(); }
    std::string AddressOf(const std::string& folder) {
        return "ftp://" + server_.address() + "/" + folder;
    }
    FtpClientFactory& Client() { return curl_; }
    std::string ReceivedCommands() { return server_.ReceivedCommands(); }

  private:
    FtpTestServer server_;
    CurlFtpClientFactory curl_{FtpBounds{500, 1000}};
};

using Clients = ::testing::Types<CurlBackend, LocalFolderBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Linux, FtpContract, Clients);
INSTANTIATE_TYPED_TEST_SUITE_P(Linux, FtpServerContract, ::testing::Types<CurlBackend>);

}  // namespace
}  // namespace mira::test
