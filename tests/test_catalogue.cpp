// The online firmware catalogue: the index grammar over local folders (file://), and the whole
// fetch against a real FTP server on loopback (pyftpdlib) through the libcurl client (the
// client's own contract is tests/test_ftp_contract.cpp's).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "backends/curl_ftp.h"
#include "base/editions.h"
#include "base/own_files.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "firmware/hex_image.h"
#include "firmware/local_ftp.h"
#include "firmware/new_file.h"
#include "sim/ftp_test_server.h"
#include "tests/fixture.h"
#include "tests/loopback.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

// Counts connections, so a test can tell that a call made no traffic.
class CountingFtp : public FtpClientFactory {
  public:
    // The wrapped factory is kept by reference and not owned, so it has to outlive this object.
    explicit CountingFtp(FtpClientFactory& inner) : inner_(inner) {}
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override {
        // Counted before the inner factory answers, so an attempt that fails counts as well. The
        // refused-connection test relies on that when it expects exactly 1.
        ++connects;
        return inner_.Connect(address, userAgent, errorText);
    }
    int connects = 0;

  private:
    FtpClientFactory& inner_;
};

class CatalogueTest : public CoreFixture {
  protected:
    // The base set-up has to run before the factory is handed over. What is handed over is the
    // outermost link of the chain, since a connection made through byAddress or curl directly
    // would not be counted.
    void SetUp() override {
        CoreFixture::SetUp();
        UseFtp(&counting);
    }

    // Bounds short enough that the silent-server cases take a second, not half a minute, and
    // apart, so each case shows its own bound at work.
    CurlFtpClientFactory curl{FtpBounds{500, 1000}};
    // The three members are initialised in the order they are declared and each takes a reference
    // to the one before, so curl, byAddress and counting must stay in this order.
    FtpClientByAddress byAddress{curl};
    CountingFtp counting{byAddress};
};

// Stand-in firmware texts: anything that ends with an end-of-file record, as every whole
// firmware text does.
#define MIRA_FW_TEXT(first) first "\r\n:00000001FF\r\n"
// The macro joins string literals at compile time, giving "FW", a line end, the end-of-file record
// and a line end. In that Intel HEX record 00 is the data length, 0000 the address, 01 the record
// type and FF the checksum, the two's complement of 01. The first lines differ so that a test can
// tell which file was downloaded.
constexpr const char* kFW = MIRA_FW_TEXT("FW");
constexpr const char* kOTHER = MIRA_FW_TEXT("OTHER");
constexpr const char* kV7 = MIRA_FW_TEXT("V7");
constexpr const char* kOLD = MIRA_FW_TEXT("OLD");
constexpr const char* kFROM = MIRA_FW_TEXT("FROM THE SERVER");

// ---- The index grammar, over a local folder laid out like the server --------------------------

struct GrammarCase {
    // Given to SCOPED_TRACE, so a failed expectation names its case.
    const char* what;
    std::string index;
    // Chooses the use passed to Fetch: 1 fetches for the welcome page, which takes the version,
    // and 0 for the update run, which leaves the version as it was.
    int versionWanted;
    const char* version;   // latestVersion afterwards; it starts as "old"
    uint32_t checksum;     // expectedChecksum afterwards; it starts as 0xBEEF
    // Also decides the outcome expected from Fetch: Done when a text is given, Failed when null.
    const char* tmpHex;    // what "tmp.hex" holds afterwards; null: absent
    // Not the same as success. It is 1 as soon as the entry named a firmware file, even if that
    // file was then refused or missing, and 0 when no file name was found, so the two failures can
    // be told apart.
    int done;              // catalogueDone afterwards
    bool refused = false;  // the firmware name was refused (one trace line)
};

// Each case writes one index text into a folder laid out like the server, fetches, and checks the
// five things an index can change: version, checksum, the downloaded file, the done state and the
// trace. The server folder is set up once, while the working folder and the results are reset for
// each case.
TEST_F(CatalogueTest, IndexGrammar) {
    // The key searched for is "KV_MIRAOEM,v", 12 characters with a lower-case v. A line is read in
    // pieces of at most 511 characters: after 600 x's the second piece holds 89 of them and then
    // the whole key, so it is found, but after 505 x's the first piece ends after "KV_MIR" and
    // neither piece holds the key. For a checksum, characters 2 to 5 of the field count:
    // "0x12AB99" gives 12AB, while "ck0x12AB" gives "0x12", which reads as 0.
    const GrammarCase cases[] = {
        {"plain entry after another line",
         "KV_OTHER,v9,0x9999,x.hex\nKV_MIRAOEM,v1.23,0x1A2B,fw.hex\n", 1, "v1.23", 0x1A2B, kFW, 1},
        {"capital V after the key is not the entry", "KV_MIRAOEM,V1.0,0x1111,fw.hex\n", 1, "old",
         0xBEEF, nullptr, 0},
        {"no line has the key", "KV_MIRA,v1,0x1111,fw.hex\n", 1, "old", 0xBEEF, nullptr, 0},
        {"only the first of two entries, even without a file name",
         "KV_MIRAOEM,v1,0x1111\nKV_MIRAOEM,v2,0x2222,fw.hex\n", 1, "v1", 0x1111, nullptr, 0},
        {"a checksum after the file name is not read", "KV_MIRAOEM,v1,fw.hex,0x1234\n", 1, "v1",
         0xBEEF, kFW, 1},
        {"later fields replace earlier ones", "KV_MIRAOEM,v1,0x0001,v2,0x0002,fw.hex\n", 1, "v2", 2,
         kFW, 1},
        {"TARN0X fields are never a checksum", "KV_MIRAOEM,v1,0x00AA,TARN0X,TARN0X0x5555,fw.hex\n",
         1, "v1", 0xAA, kFW, 1},
        {"checksum: four digits after 0x", "KV_MIRAOEM,v1,0x12AB99,fw.hex\n", 1, "v1", 0x12AB, kFW,
         1},
        {"checksum: short, up to the line end", "KV_MIRAOEM,v1,0x7f\n", 1, "v1", 0x7F, nullptr, 0},
        {"checksum: positions 2 to 5 whatever precedes", "KV_MIRAOEM,v1,ck0x12AB,fw.hex\n", 1, "v1",
         0, kFW, 1},
        {"checksum: no whitespace or sign accepted", "KV_MIRAOEM,v1,0x +12,fw.hex\n", 1, "v1", 0,
         kFW, 1},
        {"an 11-character version is kept whole", "KV_MIRAOEM,v1.2.3.4.56,0x1,fw.hex\n", 1,
         "v1.2.3.4.56", 1, kFW, 1},
        {"a 12-character version is cut to 11", "KV_MIRAOEM,v1.2.3.4.5.6,0x1,fw.hex\n", 1,
         "v1.2.3.4.5.", 1, kFW, 1},
        {"the line end stays on the last field", "KV_MIRAOEM,v1,0x0003,v2.0\r\n", 1, "v2.0\n", 3,
         nullptr, 0},
        {"the file name goes without its line end", "KV_MIRAOEM,v1,0x0004,fw.hex\r\n", 1, "v1", 4,
         kFW, 1},
        {"no version while versionWanted is clear", "KV_MIRAOEM,v9,0x0005,fw.hex\n", 0, "old", 5,
         kFW, 1},
        {"runs of commas are one separator", ",,KV_MIRAOEM,v3,,,0x00ff,,other.hex,,\n", 1, "v3",
         0xFF, kOTHER, 1},
        {"a field that is version and file name", "KV_MIRAOEM,v7.hex\n", 1, "v7.hex\n", 0xBEEF, kV7,
         1},
        {"a key beyond 511 characters is read as a piece of its own",
         std::string(600, 'x') + "KV_MIRAOEM,v4,0x0006,fw.hex\n", 1, "v4", 6, kFW, 1},
        {"a key across the 511-character boundary is missed",
         std::string(505, 'x') + "KV_MIRAOEM,v5,0x0007,fw.hex\n", 1, "old", 0xBEEF, nullptr, 0},
        {"a name with a control character is refused",
         "KV_MIRAOEM,v1,0x0008,fw.hex\tDELE other.hex\r\n", 1, "v1", 8, nullptr, 1, true},
        {"a lone CR ends a line, so no command follows the name",
         "KV_MIRAOEM,v1,0x0008,fw.hex\rDELE other.hex\r\n", 1, "v1", 8, kFW, 1},
        {"lines ending in CR alone are lines", "KV_OTHER,v9,0x9,x.hex\rKV_MIRAOEM,v2,0x0a,fw.hex\r",
         1, "v2", 0xA, kFW, 1},
        {"a name outside the server's folder is missing", "KV_MIRAOEM,v1,0x0009,../outside.hex\n",
         1, "v1", 9, nullptr, 1},
    };
    const fs::path srv = workDir / "srv";
    wizard.catalogue.SetServer("file://" + srv.string());
    // The index lies in the quarnhex folder, but the firmware name inside it is taken from the
    // server's top folder, so the .hex files go one level up.
    fs::create_directories(srv / "quarnhex");
    WriteFile(srv / "fw.hex", kFW);
    WriteFile(srv / "other.hex", kOTHER);
    WriteFile(srv / "v7.hex", kV7);
    // A real file at the place that "../outside.hex" points to. Because it exists, the last case
    // can fail only by the name being kept inside the server's folder, not by the file being
    // absent.
    WriteFile(workDir / "outside.hex", "OUTSIDE");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A catalogue that is done answers again without fetching, so each case needs a new run.
        NewRun();
        // Both downloads of the previous case have to go. An upg.txt left behind would be read in
        // place of the server's index, and a leftover tmp.hex would upset the check on whether
        // this case downloaded one.
        fs::remove(workDir / "upg.txt");
        fs::remove(workDir / "tmp.hex");
        ctx.trace.Open();
        // Recognisable starting values show whether a field was written at all. An expected
        // checksum of 0 then means that a field was read and came to 0, while 0xBEEF means that no
        // checksum field was taken.
        CatalogueResult before;
        before.version = "old";
        before.expectedSum = 0xBEEF;
        wizard.catalogue.Settle(before, false);
        WriteFile(srv / "quarnhex" / "upg.txt", c.index);

        EXPECT_EQ(wizard.catalogue.Fetch(
                      c.versionWanted ? CatalogueUse::WelcomePage : CatalogueUse::UpdateRun,
                      wizard.editions),
                  c.tmpHex ? Outcome::Done : Outcome::Failed);
        EXPECT_EQ(wizard.catalogue.Found().version, c.version);
        EXPECT_EQ(wizard.catalogue.Found().expectedSum, c.checksum);
        EXPECT_EQ(fs::exists(workDir / "tmp.hex"), c.tmpHex != nullptr);
        if (c.tmpHex) {
            EXPECT_EQ(ReadFile(workDir / "tmp.hex"), c.tmpHex);
        }
        EXPECT_EQ(wizard.catalogue.Done(), c.done == 1);
        // Compares two booleans, so the test fails both when a refusal leaves no trace line and
        // when an accepted name produces one.
        EXPECT_EQ(LogText().find("control character") != std::string::npos, c.refused);
        // Even the failing cases show no box here. A fetch that got its index keeps its failure
        // for the later reading of the firmware to report.
        EXPECT_TRUE(window.notices.empty());
    }
}

// An index with no usable line for this edition: the cause (the key, the file, the line and
// what is wrong with it) reaches the log and the notice of the update run's reading.
TEST_F(CatalogueTest, AnIndexWithoutAUsableLineSaysWhy) {
    // The common ending of every cause below, so each row spells out only what is wrong with its
    // own index.
    const std::string fix =
        ": the index on the server needs fixing; --firmware FILE writes a local file meanwhile";
    const struct {
        const char* what;
        std::string index;
        bool beta;  // the beta edition reads bad.txt
        std::string cause;
    } cases[] = {
        {"empty", "", false,
         "the index upg.txt is empty, so it has no line holding this product's key "
         "\"KV_MIRAOEM,v\"" +
             fix},
        {"no line for the key", "KV_OTHER,v1,0x1,fw.hex\r\nKV_MIRA,v1,0x1,fw.hex\r\n", true,
         "no line of the index bad.txt (2 lines) holds this product's key \"KV_MIRAOEM,v\"" + fix},
        {"no file name", "x\nKV_MIRAOEM,v1,0x0001\n", false,
         "line 2 of the index upg.txt, which holds this product's key \"KV_MIRAOEM,v\", names no "
         ".hex file" +
             fix},
        {"a NUL before the file name", std::string("KV_MIRAOEM,v1,0x1\0,fw.hex\n", 26), false,
         "line 1 of the index upg.txt, which holds this product's key \"KV_MIRAOEM,v\", names no "
         ".hex file before a NUL character, which ends its reading" +
             fix},
        {"a NUL before the key", std::string("\0KV_MIRAOEM,v1,0x1,fw.hex\n", 26), false,
         "no line of the index upg.txt (1 lines) holds this product's key \"KV_MIRAOEM,v\"; line 1 "
         "holds a NUL character, which ends its reading" +
             fix},
        {"the file name past the line's length",
         "KV_MIRAOEM,v1,0x1," + std::string(500, 'y') + ",fw.hex\n", false,
         "line 1 of the index upg.txt, which holds this product's key \"KV_MIRAOEM,v\", names no "
         ".hex file within the 511 characters a line may have" +
             fix},
        {"the key across the line's length",
         "\n" + std::string(505, 'x') + "KV_MIRAOEM,v5,fw.hex\n", false,
         "no line of the index upg.txt (2 lines) holds this product's key \"KV_MIRAOEM,v\"; line 2 "
         "is longer than the 511 characters a line may have" +
             fix},
        {"a control character in the name", "KV_MIRAOEM,v1,0x1,fw\x01.hex\n", false,
         "line 1 of the index upg.txt, which holds this product's key \"KV_MIRAOEM,v\", names a "
         "firmware file with a control character in its name, which is not asked of the server" +
             fix},
    };
    const fs::path srv = workDir / "srv";
    wizard.catalogue.SetServer("file://" + srv.string());
    fs::create_directories(srv / "quarnhex");
    WriteFile(srv / "fw.hex", kFW);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRun();
        fs::remove(workDir / "upg.txt");
        fs::remove(workDir / "bad.txt");
        ctx.trace.Open();
        wizard.editions.editionBeta = c.beta;
        // Empties the result, so the cause checked below comes from this case and not from the one
        // before.
        wizard.catalogue.Settle({}, false);
        WriteFile(srv / "quarnhex" / (c.beta ? "bad.txt" : "upg.txt"), c.index);

        EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions),
                  Outcome::Failed);
        EXPECT_FALSE(fs::exists(workDir / "tmp.hex"));
        EXPECT_EQ(wizard.catalogue.Found().downloadError, c.cause);
        // The log is HTML: the key's quotes are entities there.
        EXPECT_NE(LogText().find(" FetchFirmwareCatalog: " + EscapeHtml(c.cause) + "\r\n"),
                  std::string::npos)
            << LogText();
        // What the update run's reading of the firmware then shows (and prints headless).
        HexImage image;
        // No tmp.hex exists at this point, so reading it fails, and the download error passed in
        // becomes the second line of the notice. That is how a failure in the fetch reaches the
        // user at the time the firmware is read.
        EXPECT_FALSE(
            ReadFirmwareText(ctx, "tmp.hex", wizard.catalogue.Found().downloadError, image));
        ASSERT_EQ(window.notices.size(), 1u);
        EXPECT_EQ(window.notices[0].text, "Fail to load \".\\tmp.hex\"\n" + c.cause);
        // The size check above expects one notice per case, so the list must be empty before the
        // next.
        window.notices.clear();
    }
    wizard.editions.editionBeta = false;
}

// In a folder without the updater's list (one given with --work-dir), a tmp.hex or upg.txt
// there is the user's: neither is replaced, nor read as the firmware or its list.
TEST_F(CatalogueTest, TheUsersFileUnderADownloadsNameIsRefusedNotRead) {
    const fs::path srv = workDir / "srv";
    wizard.catalogue.SetServer("file://" + srv.string());
    // The comma operator creates the folders first and then yields the path of the file, so the
    // folder exists by the time WriteFile runs.
    WriteFile((fs::create_directories(srv / "quarnhex"), srv / "quarnhex" / "upg.txt"),
              "KV_MIRAOEM,v2,0x0002,fw.hex\n");
    WriteFile(srv / "fw.hex", kFW);
    // Either name alone must be enough to stop the fetch. The tmp.hex pass has no local index in
    // the way, and the upg.txt pass has no firmware in the way.
    for (const char* name : {"tmp.hex", "upg.txt"}) {
        SCOPED_TRACE(name);
        NewRun();
        window.notices.clear();
        // These names are relative, so the working folder has to be the current directory.
        // Removing the list as well means that nothing in the folder counts as the updater's own,
        // not even a file from the pass before.
        for (const char* n : {"tmp.hex", "upg.txt", kOwnFilesList}) fs::remove(n);
        // The text ends with a proper end-of-file record, so a refusal to read it as firmware
        // cannot be put down to its content.
        WriteFile(name, kOLD);
        EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions),
                  Outcome::Failed);
        EXPECT_EQ(ReadFile(name), kOLD);
        const std::string why = wizard.catalogue.Found().downloadError;
        EXPECT_EQ(why, std::string(name) +
                           " in the working folder is not this updater's: it will not use or "
                           "delete it; move it or use another --work-dir.");
        HexImage image;
        // In the tmp.hex pass the file is there and complete, yet the reason handed over keeps it
        // from being read. The empty image shows that none of its bytes got through.
        EXPECT_FALSE(ReadFirmwareText(ctx, "tmp.hex", why, image));
        EXPECT_TRUE(image.bytes.empty());
    }
    // Its own download, from an earlier fetch of this run, is read as ever.
    NewRun();
    // The last pass left the user's upg.txt in place. With both names free, the fetch creates the
    // files itself, and they then count as its own.
    fs::remove("upg.txt");
    fs::remove("tmp.hex");
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
    EXPECT_EQ(ReadFile("tmp.hex"), kFW);
    HexImage image;
    EXPECT_TRUE(ReadFirmwareText(ctx, "tmp.hex", "", image));
}

// The two indexes disagree on purpose: the server's names fw.hex with checksum 2, the local one
// old.hex with checksum 1. Getting 1 and the text of old.hex shows that the local index was
// followed, while the firmware itself still came from the server's folder.
TEST_F(CatalogueTest, ALocalIndexLeftFromAnEarlierRunIsReadInstead) {
    const fs::path srv = workDir / "srv";
    wizard.catalogue.SetServer("file://" + srv.string());
    WriteFile((fs::create_directories(srv / "quarnhex"), srv / "quarnhex" / "upg.txt"),
              "KV_MIRAOEM,v2,0x0002,fw.hex\n");
    WriteFile(srv / "fw.hex", kFW);
    WriteFile(srv / "old.hex", kOLD);
    // Written as the updater's own file. An upg.txt written with plain WriteFile would be taken
    // for the user's and refused, as the test above shows.
    WriteOwnFile("upg.txt", "KV_MIRAOEM,v1,0x0001,old.hex\n");

    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
    EXPECT_EQ(wizard.catalogue.Found().expectedSum, 1u);
    EXPECT_EQ(ReadFile(workDir / "tmp.hex"), kOLD);
    EXPECT_EQ(ReadFile(workDir / "upg.txt"), "KV_MIRAOEM,v1,0x0001,old.hex\n");
}

// Neither the working folder nor the server has an index. The server folder exists but lacks
// quarnhex, so the failure is a missing file and not an unusable address.
TEST_F(CatalogueTest, NoIndexAnywhereShowsOneUnownedBox) {
    ctx.trace.Open();
    const fs::path srv = workDir / "srv";
    fs::create_directories(srv);
    wizard.catalogue.SetServer("file://" + srv.string());

    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    ASSERT_EQ(window.notices.size(), 1u);
    // The given text first, then the cause, which the log holds too.
    const std::string cause =
        "the server has no file /quarnhex/upg.txt: 550 /quarnhex/upg.txt: no such file";
    EXPECT_EQ(window.notices[0].text, "fail to open index file\n" + cause);
    EXPECT_NE(LogText().find(" FetchFirmwareCatalog: upg.txt: " + cause + "\r\n"),
              std::string::npos);
    EXPECT_EQ(window.notices[0].title, "");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
    EXPECT_FALSE(window.notices[0].owned);
    // A missing index leaves the catalogue not done, unlike a refused connection, which settles it
    // for the rest of the run.
    EXPECT_FALSE(wizard.catalogue.Done());
}

TEST(CatalogueAddresses, ServerAddressesBecomeUrlsOrAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "ftp://192.0.2.7:21/"},
        {"fw.example.org:2121", "ftp://fw.example.org:2121/"},
        {"[::1]:2121", "ftp://[::1]:2121/"},
        {"::1", "ftp://[::1]:21/"},
        {"", ""},
        {"host:", ""},
        {"host:0", ""},
        {"host:65536", ""},
        {"host:21x", ""},
        {"user@host", ""},
        {"host/path", ""},
        {"a b", ""},
        {"[::1", ""},
        {"[::1]:2101", "ftp://[::1]:2101/"},
        {"[::1]", "ftp://[::1]:21/"},
        {"[2001:db8::7]:65535", "ftp://[2001:db8::7]:65535/"},
        {"[::ffff:192.0.2.7]:21", "ftp://[::ffff:192.0.2.7]:21/"},
        {"[::1]:", ""},
        {"[::1]:0", ""},
        {"[::1]x", ""},
        {"[host]:21", ""},
        {"[]:21", ""},
    };
    // The command line accepts exactly the addresses the FTP client can reach.
    for (const auto& [address, url] : cases) {
        EXPECT_EQ(FtpUrlBase(address), url) << address;
        EXPECT_EQ(ServerAddressUsable(address), *url != '\0') << address;
    }

    // An empty host and "localhost" both mean this machine, and percent escapes are decoded, so
    // "a%20b" names the folder "a b". Any other host cannot be a local folder and gives an empty
    // path.
    EXPECT_EQ(FileAddressFolder("file:///srv/fw"), fs::path("/srv/fw"));
    EXPECT_EQ(FileAddressFolder("file://localhost/srv/fw"), fs::path("/srv/fw"));
    EXPECT_EQ(FileAddressFolder("file:///srv/a%20b"), fs::path("/srv/a b"));
    EXPECT_EQ(FileAddressFolder("file://otherhost/srv"), fs::path());
}

// ftp:// URLs name a folder on the server; the unsafe forms are refused with their reason.
TEST(CatalogueAddresses, FtpUrlsNameAFolderAndUnsafeFormsAreRefusedWithWords) {
    struct Case {
        const char* address;
        const char* hostPort;  // null: refused
        const char* folderOrWhy;
    } cases[] = {
        {"ftp://fw.example.org", "fw.example.org", ""},
        {"FTP://fw.example.org:2121/", "fw.example.org:2121", ""},
        {"ftp://[::1]:2121/pub/mira", "[::1]:2121", "/pub/mira"},
        {"ftp://10.0.0.7//pub/./mira/", "10.0.0.7", "/pub/mira"},
        {"ftp://h/my%20firmware", "h", "/my firmware"},
        {"ftp://user:secret@h/pub", nullptr, "names a user or a password"},
        {"ftp://anonymous@h", nullptr, "names a user or a password"},
        {"user@h", nullptr, "names a user"},
        {"ftp://h/pub/../etc", nullptr, "climbs with \"..\""},
        {"ftp://h/%2e%2e/etc", nullptr, "climbs with \"..\""},
        {"ftp://h/pub\\..\\x", nullptr, "backslash"},
        {"ftp://h/pub%0d%0aDELE%20x", nullptr, "control character"},
        {"ftp://h/pub\x1b[2J", nullptr, "control character"},
        {"h\x7f", nullptr, "control character"},
        {"ftp://h:0/pub", nullptr, "port 0 is not one of 1 to 65535"},
        {"ftp://h:65536", nullptr, "port 65536 is not one of 1 to 65535"},
        {"h:99999", nullptr, "port 99999 is not one of 1 to 65535"},
        {"ftp://h/pub?type=a", nullptr, "query or fragment"},
        {"ftp://h/%zz", nullptr, "two hexadecimal digits"},
        {"ftp://::1/pub", nullptr, "is not a host or host:port"},
        {"ftp:///pub", nullptr, "is not a host or host:port"},
        {"http://fw.example.org/", nullptr, "by FTP (ftp://) or from a local folder"},
        {"file:///srv/../etc", nullptr, "climbs with \"..\""},
        {"file:///srv/%0a", nullptr, "control character"},
        {"file://otherhost/srv", nullptr, "not a file:/// URL of a local folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string why;
        const std::optional<ServerAddress> parsed = ParseServerAddress(c.address, why);
        // The yes-or-no check, the parser and the refusal text must agree on each address, so all
        // three are asked here.
        EXPECT_EQ(ServerAddressUsable(c.address), c.hostPort != nullptr);
        if (c.hostPort) {
            ASSERT_TRUE(parsed) << why;
            EXPECT_EQ(parsed->hostPort, c.hostPort);
            EXPECT_EQ(parsed->folder, c.folderOrWhy);
            EXPECT_EQ(ServerAddressRefusal(c.address), "");
            continue;
        }
        EXPECT_FALSE(parsed);
        // Only a part of the reason is compared, so the wording around it may change without
        // touching the table.
        EXPECT_NE(why.find(c.folderOrWhy), std::string::npos) << why;
        // The refusal quotes the address with its control characters shown, never raw.
        const std::string refusal = ServerAddressRefusal(c.address);
        EXPECT_NE(refusal.find(why), std::string::npos) << refusal;
        // The characters are taken as unsigned because, where char is signed, a byte from 0x80 up
        // would be negative and wrongly count as below 0x20.
        for (unsigned char ch : refusal) EXPECT_FALSE(ch < 0x20 || ch == 0x7f) << refusal;
    }
    std::string why;
    EXPECT_TRUE(ParseServerAddress("file:///srv/fw", why)->local);
    // A password is never repeated.
    EXPECT_EQ(ServerAddressShown("ftp://user:secret@h/pub"), "ftp://user:***@h/pub");
    EXPECT_EQ(ServerAddressRefusal("ftp://user:secret@h").find("secret"), std::string::npos);
}

// NewFile keeps the data under a temporary name until Commit. Here the final name is free at Open
// and taken before Commit, so the check at Open alone would not be enough. Commit must then report
// LocalExists, leave the other file as it is and drop its temporary one, which the listing
// confirms.
TEST_F(CatalogueTest, ANameTakenWhileDownloadingIsLeftAlone) {
    std::string error;
    NewFile file;
    ASSERT_EQ(file.Open(workDir / "tmp.hex", error), FtpError::None);
    ASSERT_TRUE(file.Write("new", 3));
    WriteFile(workDir / "tmp.hex", "theirs");
    EXPECT_EQ(file.Commit(error), FtpError::LocalExists);
    EXPECT_EQ(ReadFile(workDir / "tmp.hex"), "theirs");
    EXPECT_EQ(WorkFiles(workDir), std::vector<std::string>{"tmp.hex"});
}

// ---- Against a real FTP server
// -------------------------------------------------------------------

class CatalogueServerTest : public CatalogueTest {
  protected:
    // Starts the server, then points the catalogue at its address. A test calls it before the
    // first fetch, and files may be put on the server afterwards. Passing a stallFile makes the
    // server stall while sending that file.
    void StartServer(const std::string& stallFile = "") {
        std::string error;
        ASSERT_TRUE(server.Start(error, stallFile)) << error;
        wizard.catalogue.SetServer(server.address());
    }

    FtpTestServer server;
};

TEST_F(CatalogueServerTest, FetchesIndexAndFirmwareThenNeverAgain) {
    StartServer();
    // Random bytes show that the transfer changes nothing, neither line ends nor NULs, and the
    // end-of-file record makes the text count as whole firmware.
    const std::string firmware = RandomBytes(80 * 1024) + "\n:00000001FF\n";
    const std::string index = "KV_MIRAOEM,v2.10,0xC0DE,fw.hex\n";
    server.Put("quarnhex/upg.txt", index);
    server.Put("fw.hex", firmware);

    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::WelcomePage, wizard.editions), Outcome::Done);
    EXPECT_EQ(wizard.catalogue.Found().version, "v2.10");
    EXPECT_EQ(wizard.catalogue.Found().expectedSum, 0xC0DEu);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two 80 KB binary strings.
    EXPECT_TRUE(ReadFile(workDir / "tmp.hex") == firmware);
    EXPECT_EQ(ReadFile(workDir / "upg.txt"), index);
    EXPECT_TRUE(wizard.catalogue.Done());
    EXPECT_TRUE(window.notices.empty());
    EXPECT_EQ(WorkFiles(workDir), (std::vector<std::string>{"tmp.hex", "upg.txt"}));

    // What the session says to the server is the FTP contract's (tests/ftp_contract.h); the
    // catalogue closes it at the end.
    const std::string received = server.ReceivedCommands();
    EXPECT_TRUE(HasLine(received, "RETR fw.hex")) << received;
    EXPECT_TRUE(HasLine(received, "QUIT")) << received;
    // One connection served both the index and the firmware.
    EXPECT_EQ(counting.connects, 1);

    // The second fetch is for the other use, yet it gives the first one's result. Neither the
    // connection count nor the server's command log may change.
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
    EXPECT_EQ(counting.connects, 1);
    EXPECT_EQ(server.ReceivedCommands(), received);
}

TEST_F(CatalogueServerTest, EachEditionReadsItsOwnIndex) {
    StartServer();
    struct Edition {
        // A pointer to the flag that selects the edition, null for the plain edition, which has no
        // flag to set.
        int32_t Editions::*flag;
        const char* index;
    };
    const Edition editions[] = {{nullptr, "upg.txt"},
                                {&Editions::editionBeta, "bad.txt"},
                                {&Editions::editionBeta2, "bad2.txt"},
                                {&Editions::editionNewId, "newid.txt"}};
    server.Put("fw.hex", kFW);
    // All four indexes are on the server before the first fetch, and each names a firmware file of
    // its own. An edition that read the wrong index would thus still succeed, but with the wrong
    // text in tmp.hex, which the comparison below catches.
    for (const auto& e : editions) {
        SCOPED_TRACE(e.index);
        server.Put(std::string("quarnhex/") + e.index,
                   std::string("KV_MIRAOEM,v1,0x0001,") + e.index + ".hex\n");
        server.Put(std::string(e.index) + ".hex", e.index + std::string("\n:00000001FF\n"));
    }
    for (const auto& e : editions) {
        SCOPED_TRACE(e.index);
        NewRun();
        // The index of the previous pass can stay, since each edition uses a different file name.
        fs::remove(workDir / "tmp.hex");
        if (e.flag) wizard.editions.*e.flag = 1;

        EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
        EXPECT_TRUE(HasLine(server.ReceivedCommands(), std::string("RETR /quarnhex/") + e.index));
        EXPECT_TRUE(fs::exists(workDir / e.index));
        EXPECT_EQ(ReadFile(workDir / "tmp.hex"), e.index + std::string("\n:00000001FF\n"));
    }
}

TEST_F(CatalogueServerTest, ARefusedConnectionIsShownOnceAndNeverRetried) {
    wizard.catalogue.SetServer("127.0.0.1:" + std::to_string(ClosedLoopbackPort()));
    // Optional, so that the comparison further down also fails if the callback never ran: an empty
    // optional equals no outcome.
    std::optional<Outcome> nested;
    // The box's event loop repaints the welcome page, which fetches again.
    window.onNotice = [&] {
        nested = wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions);
    };

    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_NE(window.notices[0].text.find("connect"), std::string::npos) << window.notices[0].text;
    EXPECT_EQ(window.notices[0].title, "");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
    EXPECT_FALSE(window.notices[0].owned);
    // The nested fetch ran while the box was still up, inside the outer one. It already got the
    // settled failure, so it neither connected again nor opened a second box.
    EXPECT_EQ(nested, Outcome::Failed);
    EXPECT_TRUE(wizard.catalogue.Done());

    // Asked again, it answers what the refused connection came to, without connecting.
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    EXPECT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(counting.connects, 1);
}

TEST_F(CatalogueServerTest, ASilentServerEndsConnectingWithinTheBound) {
    // Accepts connections (the kernel completes them) but never greets.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the kernel pick a free one at bind. getsockname then reads
    // the chosen port back for the server address.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Listening without ever calling accept is enough: the connection is established, but no
    // greeting follows, so the client is left waiting for the server's first reply.
    ASSERT_EQ(listen(s, 4), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    wizard.catalogue.SetServer("127.0.0.1:" + std::to_string(ntohs(a.sin_port)));

    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    ASSERT_EQ(window.notices.size(), 1u);
    // libcurl names the time it really waited: the 50 ms bound, or a little more on a busy machine.
    const std::string& text = window.notices[0].text;
    const size_t at = text.find("timed out after ");
    ASSERT_NE(at, std::string::npos) << text;
    // The 16 skipped characters are the length of "timed out after ", so strtol starts at the
    // number and stops at the first character that is not a digit.
    const long waited = std::strtol(text.c_str() + at + 16, nullptr, 10);
    EXPECT_GE(waited, 50) << text;
    EXPECT_LT(waited, 5000) << text;
    EXPECT_TRUE(wizard.catalogue.Done());
    close(s);
}

TEST_F(CatalogueServerTest, AStalledTransferEndsWithinTheBoundAndLeavesNothing) {
    StartServer("fw.hex");
    server.Put("quarnhex/upg.txt", "KV_MIRAOEM,v1,0x0001,fw.hex\n");
    server.Put("fw.hex", RandomBytes(80 * 1024));

    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    EXPECT_TRUE(wizard.catalogue.Done());
    // The connection and the index were fine, so no box appears, in contrast to a server that
    // cannot be reached.
    EXPECT_TRUE(window.notices.empty());
    // The kilobyte that did arrive is gone with its temporary file.
    EXPECT_EQ(WorkFiles(workDir), std::vector<std::string>{"upg.txt"});
    EXPECT_TRUE(HasLine(server.ReceivedCommands(), "RETR fw.hex"));
}

TEST_F(CatalogueServerTest, AMissingFirmwareIsTriedOnceAndLeavesNothing) {
    StartServer();
    server.Put("quarnhex/upg.txt", "KV_MIRAOEM,v1,0x0001,nothere.hex\n");

    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    EXPECT_TRUE(wizard.catalogue.Done());
    // The client asks for its size first; the server's "no such file" ends it there.
    const std::string received = server.ReceivedCommands();
    // Either command proves that the name was asked for. Which one comes first is the client's
    // business.
    EXPECT_TRUE(HasLine(received, "SIZE nothere.hex") || HasLine(received, "RETR nothere.hex"))
        << received;
    EXPECT_EQ(WorkFiles(workDir), std::vector<std::string>{"upg.txt"});

    std::string error;
    // Connects through curl directly, past the catalogue, to see the client's own error code and
    // text for the same missing file.
    auto session = curl.Connect(server.address(), "test", error);
    ASSERT_TRUE(session) << error;
    EXPECT_EQ(session->GetFile("nothere.hex", "x.hex", 1024), FtpError::RemoteMissing);
    // The server's own reply follows the client's text.
    EXPECT_NE(session->DescribeLastError().find("\n550 "), std::string::npos)
        << session->DescribeLastError();
}

// Whatever already holds the name tmp.hex must survive: a plain file, a link to a file, or a link
// to nothing. Writing through a link would change or create a file elsewhere, so the link's target
// is checked as well as the link.
TEST_F(CatalogueServerTest, AnExistingTmpHexOrSymlinkIsLeftUntouched) {
    StartServer();
    server.Put("quarnhex/upg.txt", "KV_MIRAOEM,v1,0x0001,fw.hex\n");
    server.Put("fw.hex", kFROM);
    enum Kind { File, Link, DanglingLink };
    for (Kind kind : {File, Link, DanglingLink}) {
        SCOPED_TRACE(kind);
        NewRun();
        // Removing a link leaves its target, so the targets are listed too.
        for (const char* n : {"tmp.hex", "upg.txt", "target.txt", "nowhere.txt"}) fs::remove(n);
        if (kind == File) WriteFile(workDir / "tmp.hex", "old");
        if (kind == Link) {
            WriteFile(workDir / "target.txt", "keep");
            fs::create_symlink("target.txt", workDir / "tmp.hex");
        }
        if (kind == DanglingLink) fs::create_symlink("nowhere.txt", workDir / "tmp.hex");

        EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions),
                  Outcome::Failed);
        EXPECT_TRUE(wizard.catalogue.Done());
        // is_symlink looks at the link itself, so it also holds for the dangling one, which exists
        // would report as missing.
        EXPECT_EQ(fs::is_symlink(workDir / "tmp.hex"), kind != File);
        if (kind == File) {
            EXPECT_EQ(ReadFile(workDir / "tmp.hex"), "old");
        }
        if (kind == Link) {
            EXPECT_EQ(ReadFile(workDir / "target.txt"), "keep");
        }
        // Opening the dangling link for writing would have created this file.
        EXPECT_FALSE(fs::exists(workDir / "nowhere.txt"));
        std::vector<std::string> left = WorkFiles(workDir);
        // The index was downloaded in each case, so a plain file or a dangling link makes two
        // entries with upg.txt, and the link with its target makes three.
        EXPECT_EQ(left.size(), kind == Link ? 3u : 2u);  // nothing beside them
    }
}

TEST_F(CatalogueServerTest, LineEndsNeverReachTheServer) {
    StartServer();
    server.Put("fw.hex", kFW);
    ctx.trace.Open();

    server.Put("quarnhex/upg.txt", "KV_MIRAOEM,v1,0x0001,fw.hex\r\n");
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
    EXPECT_TRUE(HasLine(server.ReceivedCommands(), "RETR fw.hex")) << server.ReceivedCommands();
    EXPECT_EQ(ReadFile(workDir / "tmp.hex"), kFW);

    // A CR alone ends the index line, so what follows it is another line, never a command.
    NewRun();
    ctx.trace.Open();
    // Both files must go before the changed index is fetched, since a local upg.txt would be read
    // in place of the server's new one.
    fs::remove(workDir / "tmp.hex");
    fs::remove(workDir / "upg.txt");
    server.Put("quarnhex/upg.txt", "KV_MIRAOEM,v1,0x0001,fw.hex\rDELE fw.hex\r\n");
    // The server's log keeps growing over the test, so its length is noted here and only the part
    // after it is searched for this fetch's commands.
    size_t before = server.ReceivedCommands().size();
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
    EXPECT_TRUE(HasLine(server.ReceivedCommands().substr(before), "RETR fw.hex"));
    EXPECT_EQ(server.ReceivedCommands().find("DELE"), std::string::npos);

    // Another control character inside the name is refused: the name never goes to the server.
    NewRun();
    ctx.trace.Open();
    fs::remove(workDir / "tmp.hex");
    fs::remove(workDir / "upg.txt");
    // A vertical tab is a control character but does not end a line, so here it stays inside the
    // name, unlike the CR above.
    server.Put("quarnhex/upg.txt", "KV_MIRAOEM,v1,0x0001,fw.hex\vDELE fw.hex\r\n");
    before = server.ReceivedCommands().size();
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    const std::string received = server.ReceivedCommands().substr(before);
    // The index was still fetched, so the refusal came from reading the name in it and not from an
    // earlier failure.
    EXPECT_TRUE(HasLine(received, "RETR /quarnhex/upg.txt")) << received;
    // Searching for the bare name covers whichever command might have carried it, SIZE as well as
    // RETR.
    EXPECT_EQ(received.find("fw.hex"), std::string::npos) << received;
    EXPECT_EQ(received.find("DELE"), std::string::npos) << received;
    EXPECT_FALSE(fs::exists(workDir / "tmp.hex"));
    EXPECT_TRUE(wizard.catalogue.Done());
    EXPECT_NE(LogText().find("control character"), std::string::npos);
}

}  // namespace
}  // namespace mira::test
