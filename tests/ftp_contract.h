// The FTP seam's contract, one typed suite for every client (firmware/ftp_client.h): each binary
// instantiates it for the clients it has (tests/test_ftp_contract.cpp: libcurl and the local
// folder; tests/win/test_wininet_ftp.cpp: WinINet and the local folder).
//
// A backend B serves files and hands out the client under test:
//     static constexpr bool kServer;       // a real FTP server on loopback (its commands are seen)
//     bool Start(std::string& error);      // ready to serve; false and error otherwise
//     void Put(const std::string& path, const std::string& bytes);  // relative to the root
//     std::string Address();               // what the client's Connect takes
//     std::string AddressOf(const std::string& folder);  // the URL of a folder of the root
//     FtpClientFactory& Client();
//     std::string ReceivedCommands();      // the server's command lines (kServer only)
// FtpServerContract holds the cases only a network client has (a port to be refused on).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/ftp_client.h"
#include "firmware/local_ftp.h"
#include "tests/files.h"
#include "tests/fixture.h"
#include "tests/loopback.h"

namespace mira::test {

// A folder laid out like the server, reached through its file:// address.
class LocalFolderBackend {
  public:
    static constexpr bool kServer = false;
    ~LocalFolderBackend() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    bool Start(std::string& error) {
        root_ = MakeTempFolder("mira-ftp-root-");
        if (root_.empty()) error = "no temporary folder for the served files";
        return !root_.empty();
    }
    void Put(const std::string& path, const std::string& bytes) {
        const std::filesystem::path file = root_ / path;
        std::filesystem::create_directories(file.parent_path());
        WriteFile(file, bytes);
    }
    std::string Address() { return FileUrl(root_); }
    std::string AddressOf(const std::string& folder) { return FileUrl(root_ / folder); }
    FtpClientFactory& Client() { return client_; }
    std::string ReceivedCommands() { return {}; }

  private:
    std::filesystem::path root_;
    LocalFtpClientFactory client_;
};

template <class B>
class FtpContract : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        std::string error;
        ASSERT_TRUE(backend.Start(error)) << error;
    }
    std::unique_ptr<FtpSession> Connect() {
        std::string error;
        auto session = backend.Client().Connect(backend.Address(), "test", error);
        EXPECT_TRUE(session) << error;
        return session;
    }

    static constexpr uint64_t kLimit = 1 << 20;
    B backend;
};

TYPED_TEST_SUITE_P(FtpContract);

TYPED_TEST_P(FtpContract, FetchesTextAndBinaryFilesWholeAnonymouslyInPassiveMode) {
    const std::string index = "KV_MIRAOEM,v2.10,0xC0DE,fw.hex\r\n";
    const std::string firmware = RandomBytes(80 * 1024);  // every byte value, "\r\n" included
    this->backend.Put("quarnhex/upg.txt", index);
    this->backend.Put("fw.hex", firmware);

    auto session = this->Connect();
    ASSERT_TRUE(session);
    // A name from the root and one relative to it.
    ASSERT_EQ(session->GetFile("/quarnhex/upg.txt", "upg.txt", this->kLimit), FtpError::None)
        << session->DescribeLastError();
    ASSERT_EQ(session->GetFile("fw.hex", "tmp.hex", this->kLimit), FtpError::None)
        << session->DescribeLastError();
    session.reset();
    EXPECT_EQ(ReadFile(this->workDir / "upg.txt"), index);
    EXPECT_TRUE(ReadFile(this->workDir / "tmp.hex") == firmware);
    EXPECT_EQ(WorkFiles(this->workDir), (std::vector<std::string>{"tmp.hex", "upg.txt"}));

    if constexpr (TypeParam::kServer) {
        const std::string received = this->backend.ReceivedCommands();
        EXPECT_TRUE(HasLine(received, "USER anonymous")) << received;
        EXPECT_TRUE(HasLine(received, "TYPE I")) << received;
        EXPECT_TRUE(HasLine(received, "EPSV") || HasLine(received, "PASV")) << received;
        EXPECT_EQ(received.find("PORT"), std::string::npos) << received;
        EXPECT_TRUE(HasLine(received, "RETR /quarnhex/upg.txt")) << received;
        EXPECT_TRUE(HasLine(received, "RETR fw.hex")) << received;
    }
}

TYPED_TEST_P(FtpContract, AMissingFileIsRemoteMissingWithTheServersReplyAndLeavesNothing) {
    auto session = this->Connect();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetFile("nothere.hex", "x.hex", this->kLimit), FtpError::RemoteMissing);
    EXPECT_NE(session->DescribeLastError().find("550"), std::string::npos)
        << session->DescribeLastError();
    EXPECT_TRUE(WorkFiles(this->workDir).empty());
}

TYPED_TEST_P(FtpContract, AnExistingLocalFileIsNeverReplacedNorAskedFor) {
    this->backend.Put("fw.hex", "new firmware");
    WriteFile(this->workDir / "tmp.hex", "mine");
    auto session = this->Connect();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetFile("fw.hex", "tmp.hex", this->kLimit), FtpError::LocalExists);
    EXPECT_EQ(ReadFile(this->workDir / "tmp.hex"), "mine");
    EXPECT_NE(session->DescribeLastError().find("exists already"), std::string::npos)
        << session->DescribeLastError();
    EXPECT_FALSE(HasLine(this->backend.ReceivedCommands(), "RETR fw.hex"));
    EXPECT_EQ(WorkFiles(this->workDir), std::vector<std::string>{"tmp.hex"});
}

TYPED_TEST_P(FtpContract, AFileOverTheCallersBoundIsStoppedAndLeavesNothing) {
    this->backend.Put("big.hex", RandomBytes(80 * 1024));
    auto session = this->Connect();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetFile("big.hex", "tmp.hex", 1000), FtpError::SizeBound);
    // Worded once for every client.
    EXPECT_NE(session->DescribeLastError().find(" is larger than the 1000 bytes such a file may "
                                                "be: the download was stopped"),
              std::string::npos)
        << session->DescribeLastError();
    EXPECT_TRUE(WorkFiles(this->workDir).empty());
}

TYPED_TEST_P(FtpContract, TheCatalogueFetchesTheDemoFirmwareThroughIt) {
    // The catalogue keeps only a download that matches its checksum.
    const std::string firmware = ReadFile(kDemoFirmware);
    ASSERT_FALSE(firmware.empty());
    this->backend.Put("quarnhex/upg.txt", "KV_MIRAOEM,v2.31,0x0749,fw.hex\n");
    this->backend.Put("fw.hex", firmware);
    // The same layout in a folder, which stands where the root stood; a name in its index that
    // climbs out of it is not fetched, even where the file is.
    this->backend.Put("pub/mira/quarnhex/upg.txt", "KV_MIRAOEM,v2.32,0x0749,fw.hex\n");
    this->backend.Put("pub/mira/fw.hex", firmware);
    this->backend.Put("pub/out/quarnhex/upg.txt", "KV_MIRAOEM,v2.33,0x0749,../fw.hex\n");
    FtpClientByAddress byAddress(this->backend.Client());
    this->UseFtp(&byAddress);
    const struct {
        std::string address, version;
        bool fetched;
    } cases[] = {
        {this->backend.Address(), "v2.31", true},
        {this->backend.AddressOf("pub/mira"), "v2.32", true},
        {this->backend.AddressOf("pub//mira/"), "v2.32", true},
        {this->backend.AddressOf("pub/out"), "v2.33", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        this->wizard.catalogue.SetServer(c.address);
        this->wizard.catalogue.Forget(this->wizard.editions);
        EXPECT_EQ(this->wizard.catalogue.Fetch(CatalogueUse::WelcomePage, this->wizard.editions),
                  c.fetched ? Outcome::Done : Outcome::Failed);
        EXPECT_EQ(this->wizard.catalogue.Found().version, c.version);
        EXPECT_EQ(this->wizard.catalogue.Found().expectedSum, 0x0749u);
        EXPECT_EQ(ReadFile(this->workDir / "tmp.hex") == firmware, c.fetched);
        EXPECT_TRUE(this->window.notices.empty());
        EXPECT_TRUE(this->wizard.catalogue.Done());
    }
    if constexpr (TypeParam::kServer) {
        const std::string commands = this->backend.ReceivedCommands();
        EXPECT_NE(commands.find("RETR /pub/mira/quarnhex/upg.txt"), std::string::npos) << commands;
        EXPECT_NE(commands.find("RETR /pub/mira/fw.hex"), std::string::npos) << commands;
        EXPECT_EQ(commands.find("RETR /pub/fw.hex"), std::string::npos) << commands;
        EXPECT_EQ(commands.find(".."), std::string::npos) << commands;
    }
}

REGISTER_TYPED_TEST_SUITE_P(FtpContract, FetchesTextAndBinaryFilesWholeAnonymouslyInPassiveMode,
                            AMissingFileIsRemoteMissingWithTheServersReplyAndLeavesNothing,
                            AnExistingLocalFileIsNeverReplacedNorAskedFor,
                            AFileOverTheCallersBoundIsStoppedAndLeavesNothing,
                            TheCatalogueFetchesTheDemoFirmwareThroughIt);

template <class B>
class FtpServerContract : public FtpContract<B> {};

TYPED_TEST_SUITE_P(FtpServerContract);

TYPED_TEST_P(FtpServerContract, ARefusedConnectionFailsAtOnceNamingTheAddressAndPort) {
    const std::string port = std::to_string(ClosedLoopbackPort());
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(this->backend.Client().Connect("127.0.0.1:" + port, "test", error));
    // Refused at once; room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::string named = "Failed to connect to 127.0.0.1 port " + port;
    EXPECT_EQ(error.rfind(named, 0), 0u) << error;
    EXPECT_GT(error.size(), named.size() + 2) << error;  // and why
}

REGISTER_TYPED_TEST_SUITE_P(FtpServerContract,
                            ARefusedConnectionFailsAtOnceNamingTheAddressAndPort);

}  // namespace mira::test
