// Downloads that land on every file system and end within their bounds, each failure with its
// cause: the placement steps behind a seam and on a real FAT file system, a trickling, an endless
// and an early-closing server (pyftpdlib), the size bounds, and the partial files a killed run
// leaves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/curl_ftp.h"
#include "base/own_files.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "firmware/hex_image.h"
#include "firmware/local_ftp.h"
#include "firmware/new_file.h"
#include "firmware/place_file.h"
#include "firmware/temp_files.h"
#include "loader/loader_session.h"
#include "sim/ftp_test_server.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

// The leading line break ends whatever filler stands before it, so the Intel HEX end-of-file
// record gets a line of its own. A firmware text that arrives without this record is refused as
// incomplete.
const std::string kEnd = "\r\n:00000001FF\r\n";

// Sorted, because a directory iterator gives names in no set order and the tests compare whole
// lists. It does not go into subfolders: a served upg.txt under srv shows up only as "srv". The
// updater's own list of files is left out.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != kOwnFilesList) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Placement -------------------------------------------------------------------------------

struct PlaceCase {
    const char* what;
    // The errno each placement step is made to fail with; 0 lets the step run for real.
    int linkErrno, renameErrno, copyErrno;
    const char* error;  // what Commit says; empty when the file is placed
};

// CaseFault is handed over as a plain function and cannot carry a case with it, so the loop puts
// the current one here before each Commit.
PlaceCase currentCase;
int CaseFault(PlaceStep step) {
    switch (step) {
        case PlaceStep::Link:
            return currentCase.linkErrno;
        case PlaceStep::RenameNoReplace:
            return currentCase.renameErrno;
        case PlaceStep::CopyExclusive:
            return currentCase.copyErrno;
    }
    // Any step without a fault of its own goes ahead.
    return 0;
}

using PlacementTest = CoreFixture;

// Each case runs Commit twice on the same NewFile: once onto a free name, once onto a name taken
// meanwhile. Example: with EOPNOTSUPP for the link and EINVAL for the rename, the exclusive copy
// still places the file.
TEST_F(PlacementTest, EachStepStandsInForTheOneBeforeAndNoneReplacesAFile) {
    // The error text is that of the step that ended the attempt. EPERM, ENOSYS, EACCES ends in
    // "Permission denied", from the copy; ENOSPC at the link ends there, although the rename and
    // the copy would have been let through.
    const PlaceCase cases[] = {
        {"a hard link", 0, 0, 0, ""},
        {"FAT: no hard links", EPERM, 0, 0, ""},
        {"no hard links, no atomic rename", EOPNOTSUPP, EINVAL, 0, ""},
        {"nothing works", EPERM, ENOSYS, EACCES, "cannot place tmp.hex: Permission denied"},
        // A full disk is no reason to try another way.
        {"no room", ENOSPC, 0, 0, "cannot place tmp.hex: No space left on device"},
    };
    // The hook stays in force across cases; only currentCase changes between them.
    SetPlaceFault(CaseFault);
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        currentCase = c;
        fs::remove("tmp.hex");
        std::string error;
        NewFile file;
        ASSERT_EQ(file.Open("tmp.hex", error), FtpError::None);
        ASSERT_TRUE(file.Write("firmware", 8));
        const FtpError result = file.Commit(error);
        // An empty error text marks the cases in which some step succeeds.
        if (c.error[0] == '\0') {
            EXPECT_EQ(result, FtpError::None) << error;
            EXPECT_EQ(ReadFile("tmp.hex"), "firmware");
        } else {
            EXPECT_EQ(result, FtpError::LocalWrite);
            EXPECT_EQ(error, c.error);
            EXPECT_FALSE(fs::exists("tmp.hex"));
        }
        // Whatever way is taken, a name that is taken stays as it is.
        WriteFile("tmp.hex", "theirs");
        // other.hex does not exist yet, so Open has nothing to object to.
        ASSERT_EQ(file.Open("other.hex", error), FtpError::None);
        ASSERT_TRUE(file.Write("new", 3));
        // The name is taken between Open and Commit, so no check made at opening can notice it:
        // the placement step itself must refuse to replace the file.
        fs::rename("tmp.hex", "other.hex");
        // Where a step is let through, it meets the existing file and the result is LocalExists.
        // Where the faults leave no way, the result is LocalWrite, as for the free name.
        EXPECT_EQ(file.Commit(error), c.error[0] ? FtpError::LocalWrite : FtpError::LocalExists);
        EXPECT_EQ(ReadFile("other.hex"), "theirs");
        fs::remove("other.hex");
        // An empty folder also proves that the failed commits left no partial file behind.
        EXPECT_EQ(Entries(workDir), std::vector<std::string>{});
    }
    // Later tests in this process place their files without injected faults.
    SetPlaceFault(nullptr);
}

// A real FAT file system through fusefat (the kernel here may have no vfat): no hard links, no
// RENAME_NOREPLACE, yet the catalogue's downloads land and nothing partial stays.
class FatTest : public CoreFixture {
  protected:
    // A file system that holds the working folder is busy and cannot be unmounted, so the folder
    // is left first. This also runs after a skip or a failed assertion.
    void TearDown() override {
        fs::current_path(workDir);
        if (mounted) std::system(("fusermount -u '" + mount.string() + "' 2>/dev/null").c_str());
        CoreFixture::TearDown();
    }
    fs::path mount;
    // Set only once the mount has succeeded, so a skipped test unmounts nothing.
    bool mounted = false;
};

TEST_F(FatTest, TheCataloguesDownloadsLandOnFat) {
    // The shell groups the first command as (fusefat and mkfs.vfat) or /usr/sbin/mkfs.vfat, so it
    // passes without fusefat when mkfs.vfat is in /usr/sbin. That is why fusefat is asked for
    // again on its own.
    if (std::system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null || "
                    "test -x /usr/sbin/mkfs.vfat") != 0 ||
        std::system("command -v fusefat >/dev/null") != 0)
        GTEST_SKIP() << "fusefat or mkfs.vfat is not installed (Debian: fusefat, dosfstools)";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: FUSE file systems cannot mount";
    mount = workDir / "fat";
    fs::create_directory(mount);
    const std::string image = (workDir / "fat.img").string();
    // Makes a 4 MiB image, formats it and mounts it; the steps are chained, so a failure of any
    // one skips the test. /usr/sbin is added because an ordinary user's PATH may lack it.
    if (std::system(("dd if=/dev/zero of='" + image +
                     "' bs=1M count=4 2>/dev/null && PATH=$PATH:/usr/sbin mkfs.vfat '" + image +
                     "' >/dev/null && fusefat -o rw+ '" + image + "' '" + mount.string() +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "fusefat could not mount a FAT image here";
    mounted = true;
    // The file system really is one that refuses hard links.
    WriteFile(mount / "probe", "x");
    // With an error_code the refusal comes back as a value instead of an exception.
    std::error_code ec;
    fs::create_hard_link(mount / "probe", mount / "probe2", ec);
    EXPECT_TRUE(ec) << "hard links work on this FAT mount; the fallback is not exercised";
    // The probe must go, as the folder's exact contents are compared at the end.
    fs::remove(mount / "probe");

    const fs::path srv = workDir / "srv";
    fs::create_directories(srv / "quarnhex");
    WriteFile(srv / "quarnhex" / "upg.txt", "KV_MIRAOEM,v2,0x0002,fw.hex\n");
    // Over 70000 bytes: more than the 64 KiB an index may have, well under the 4096 KiB for
    // firmware. The filler is no valid HEX, which the fetch accepts as long as the end record is
    // there.
    const std::string firmware = std::string(70000, 'F') + kEnd;
    WriteFile(srv / "fw.hex", firmware);
    LocalFtpClientFactory local;
    UseFtp(&local);
    wizard.catalogue.SetServer("file://" + srv.string());
    // Downloads and the log go to the working folder, so this must come before the trace is opened
    // and the fetch starts.
    fs::current_path(mount);
    ctx.trace.Open();
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
    ctx.trace.Close();
    EXPECT_EQ(ReadFile(mount / "tmp.hex"), firmware);
    EXPECT_EQ(ReadFile(mount / "upg.txt"), "KV_MIRAOEM,v2,0x0002,fw.hex\n");
    EXPECT_EQ(Entries(mount), (std::vector<std::string>{"log.htm", "tmp.hex", "upg.txt"}));
    EXPECT_TRUE(window.notices.empty());
}

// ---- Bounds and causes, against a real FTP server --------------------------------------------

int pumps = 0;
// Called through a plain function pointer in FtpBounds, hence the global counter, which SetUp sets
// back to zero for each test.
void CountPump() {
    ++pumps;
}

class DownloadServerTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        UseFtp(&byAddress);
        pumps = 0;
        ctx.trace.Open();
    }
    // Each behaviour reads "file=behaviour" and applies to that file alone; the index is served
    // normally, so every test here gets as far as the firmware.
    void Serve(const std::vector<std::string>& behaviours, const std::string& firmware) {
        std::string error;
        ASSERT_TRUE(server.Start(error, "", behaviours)) << error;
        wizard.catalogue.SetServer(server.address());
        server.Put("quarnhex/upg.txt", "KV_MIRAOEM,v1,0x0001,fw.hex\n");
        server.Put("fw.hex", firmware);
    }

    // A whole-download bound of 3 s instead of 60, so the trickle is cut off in a test's time.
    CurlFtpClientFactory curl{FtpBounds{2000, 2000, 3000, &CountPump}};
    // Built from curl, so it has to be declared after it: members are constructed in the order of
    // declaration.
    FtpClientByAddress byAddress{curl};
    FtpTestServer server;
};

TEST_F(DownloadServerTest, ATricklingServerIsCutOffAtTheBoundWhileTheWindowPaints) {
    Serve({"fw.hex=trickle"}, "unused");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    // Only printed, not checked: the cause below is what shows that the 3 s bound ended the
    // transfer.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("trickling firmware download cut off after %.2f s (bound 3 s), %d pumps\n", seconds,
                pumps);
    const std::string cause =
        "fw.hex took longer than the 3 s a download may take: stopped (the server sends too "
        "slowly)";
    EXPECT_EQ(wizard.catalogue.Found().downloadError, cause);
    EXPECT_NE(LogText().find(" FetchFirmwareCatalog: " + cause + "\r\n"), std::string::npos);
    // The window was pumped all along (every ~10 ms; 20 in 3 s even on a loaded machine under
    // the sanitizers), not once at the end.
    EXPECT_GT(pumps, 20);
    // The index had already landed whole and stays; of the firmware there is neither tmp.hex nor a
    // partial file.
    EXPECT_EQ(Entries(workDir), (std::vector<std::string>{"log.htm", "upg.txt"}));
    // The update run's notice says why there is no firmware.
    HexImage image;
    EXPECT_FALSE(wizard.sessions.loader.ReadImageA(kFwSourceFile, wizard.catalogue.Found(), image));
    // Exactly one notice, so the failed firmware download raised none during Fetch; it kept its
    // cause in downloadError, and ReadImageA shows it.
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].text, "Fail to load \".\\tmp.hex\"\n" + cause);
}

TEST_F(DownloadServerTest, AnEndlessFirmwareStopsAtFourMebibytes) {
    // No size is announced here, so the updater's own limit has to stop the transfer. The 4 MiB
    // must arrive within the fixture's 3 s, or the cause would be the time bound instead.
    Serve({"fw.hex=endless"}, "unused");
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    const std::string cause =
        "tmp.hex is larger than the 4096 KiB such a file may be: the download was stopped";
    EXPECT_EQ(wizard.catalogue.Found().downloadError, cause);
    EXPECT_NE(LogText().find(cause), std::string::npos);
    EXPECT_EQ(Entries(workDir), (std::vector<std::string>{"log.htm", "upg.txt"}));
}

// The server announced a size and then sent more: said as such, not as a connection cut short.
TEST_F(DownloadServerTest, AFirmwareLargerThanAnnouncedSaysSo) {
    // The announced size is that of the stored text, 3000 bytes, and the transfer is stopped for
    // passing it, long before the 4096 KiB limit matters.
    Serve({"fw.hex=endless-sized"}, std::string(3000, 'A'));
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    const std::string cause = "fw.hex is larger than the 3000 bytes the server announced: stopped";
    EXPECT_EQ(wizard.catalogue.Found().downloadError, cause);
    EXPECT_NE(LogText().find(" FetchFirmwareCatalog: " + cause + "\r\n"), std::string::npos);
    EXPECT_EQ(Entries(workDir), (std::vector<std::string>{"log.htm", "upg.txt"}));
}

TEST_F(DownloadServerTest, ATextCutShortWithASuccessReplyIsNotTakenForTheFirmware) {
    // The stored text does end with the record, but the server stops before it and still reports
    // success. The reply therefore cannot be relied on; the missing record gives the cut away.
    Serve({"fw.hex=cut"}, std::string(4000, 'A') + kEnd);
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    const std::string cause =
        "fw.hex ends without its end-of-file record: the download is incomplete (the connection "
        "may have closed early)";
    EXPECT_EQ(wizard.catalogue.Found().downloadError, cause);
    EXPECT_NE(LogText().find(" FetchFirmwareCatalog: " + cause + "\r\n"), std::string::npos);
    EXPECT_EQ(Entries(workDir), (std::vector<std::string>{"log.htm", "upg.txt"}));
}

TEST_F(DownloadServerTest, ARefusedConnectionIsInTheLog) {
    // A port on loopback where nothing listens.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one at bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // Reads back the port that was picked. The socket never listens and is closed before the
    // fetch, so a connection to that port is refused.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    wizard.catalogue.SetServer(address);
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    ASSERT_EQ(window.notices.size(), 1u);
    // Words a person understands first, the library's own after them, and those in the log.
    const std::string lead = "The firmware server " + address + " could not be reached: ";
    // Finding the lead at position 0 means the notice starts with it. This must hold before the
    // rest is cut off by the lead's length below.
    ASSERT_EQ(window.notices[0].text.rfind(lead, 0), 0u) << window.notices[0].text;
    EXPECT_NE(LogText().find(" FetchFirmwareCatalog: cannot connect to " + address + ": " +
                             window.notices[0].text.substr(lead.size()) + "\r\n"),
              std::string::npos)
        << LogText();
}

// ---- Local causes ----------------------------------------------------------------------------

using DownloadLocalTest = CoreFixture;

TEST_F(DownloadLocalTest, AnIndexOverItsBoundIsRefusedAndSaysSo) {
    LocalFtpClientFactory local;
    UseFtp(&local);
    const fs::path srv = workDir / "srv";
    fs::create_directories(srv / "quarnhex");
    // 65537 bytes, one more than the bound, so the limit is tested at its edge.
    WriteFile(srv / "quarnhex" / "upg.txt", std::string(64 * 1024 + 1, 'x'));
    wizard.catalogue.SetServer("file://" + srv.string());
    ctx.trace.Open();
    EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Failed);
    const std::string cause =
        "upg.txt is larger than the 64 KiB such a file may be: the download was stopped";
    // Unlike a failed firmware download, a failed index raises its notice from Fetch itself.
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].text, "fail to open index file\n" + cause);
    EXPECT_NE(LogText().find(" FetchFirmwareCatalog: upg.txt: " + cause), std::string::npos);
    EXPECT_EQ(Entries(workDir), (std::vector<std::string>{"log.htm", "srv"}));
}

TEST_F(DownloadLocalTest, OnlyOurOwnPartialFilesGoAtStartUp) {
    // A partial file's name is a dot, the final name, ".part" and 16 lowercase hex digits.
    const std::vector<std::string> ours = {".tmp.hex.part0123456789abcdef",
                                           ".upg.txt.partfedcba9876543210",
                                           ".newid.txt.part00000000ffffffff"};
    // Each name misses that pattern in one respect and must survive.
    const std::vector<std::string> others = {
        ".tmp.hex.part0123456789abcde",    // 15 digits
        ".tmp.hex.part0123456789abcdef0",  // 17
        ".tmp.hex.part0123456789ABCDEF",   // not the case we write
        ".mine.hex.part0123456789abcdef",  // not one of our names
        "tmp.hex.part0123456789abcdef",    // not hidden
        ".tmp.hex.partial"};
    for (const auto& n : ours) WriteFile(n, "partial");
    for (const auto& n : others) WriteFile(n, "keep");
    DeleteTempFiles();
    std::vector<std::string> expected = others;
    std::sort(expected.begin(), expected.end());
    // Comparing the whole list checks both sides at once: the three partial files are gone and
    // every near miss is still there.
    EXPECT_EQ(Entries(workDir), expected);
}

}  // namespace
}  // namespace mira::test
