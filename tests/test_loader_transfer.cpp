// The loader transfer's refusals, failures, bounded waits and progress, and whole transfers
// through the simulated loader.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "adapter/adapter_session.h"
#include "firmware/catalogue.h"
#include "firmware/local_ftp.h"
#include "firmware/temp_files.h"
#include "loader/loader_packets.h"
#include "res/builtin_hex/hex_text_writer.h"
#include "sim/own_context.h"
#include "tests/loader_chat.h"
#include "tests/page_cases.h"

namespace mira::test {
namespace {

// ---- Refusals, failures and the bounded waits ----

TEST_F(LoaderTest, ImagesTheLoaderCannotTakeAreRefusedBeforeAnyPacket) {
    struct Case {
        size_t length;
        const char* text;
    };
    const Case cases[] = {
        {0,
         "The firmware image holds 0 bytes; the loader needs at least 48. Nothing was sent to "
         "the adapter."},
        {47,
         "The firmware image holds 47 bytes; the loader needs at least 48. Nothing was sent "
         "to the adapter."},
        {131072,
         "The firmware image holds 131072 bytes; the loader takes at most 131071. Nothing "
         "was sent to the adapter."},
    };
    auto loader = Loader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        window.notices.clear();
        EXPECT_EQ(Transfer(Pattern(c.length)), 0);
        ASSERT_EQ(window.notices.size(), 1u);
        EXPECT_EQ(window.notices[0].title, "ERROR (UPDATEA)");
        EXPECT_EQ(window.notices[0].text, c.text);
        EXPECT_EQ(Count(std::string(" ") + c.text + "\n"), 1u);
    }
    EXPECT_EQ(loader->writeCount(), 0);
    EXPECT_EQ(bus.enumerateCount(), 0);
}

TEST_F(LoaderTest, AFailedWriteEndsTheTransferWithoutResending) {
    struct Case {
        int failingWrite;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {1, "ERROR (K17)", "CMD_SYNC_PACKNO()  = Fail"},
        {2, "ERROR (UPDATEA)", "FAIL to WRITE"},
        {4, "ERROR (UPDATEA)", "FAIL to WRITE"},
        {5, "ERROR (UPDATEA)", "FAIL to WRITE"},  // the last packet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingWrite);
        window.notices.clear();
        auto loader = Loader();
        loader->AddFault({SimFaultKind::FailWrite, c.failingWrite});
        EXPECT_EQ(Transfer(Pattern(48 + 56 * 2)), 0);
        EXPECT_EQ(loader->writeCount(), c.failingWrite);
        ASSERT_EQ(window.notices.size(), 1u);
        EXPECT_EQ(window.notices[0].title, c.title);
        EXPECT_EQ(window.notices[0].text, c.text);
        bus.Detach(*loader);
    }
    window.notices.clear();
    EXPECT_EQ(Transfer(Pattern(48)), 0);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR (K17)");
    EXPECT_EQ(window.notices[0].text, "aCodeDevice = NULL");
}

// A 160-byte image: packets 1 (sync), 3, 5, 7 and 9, answered 2, 4, 6, 8 and 10.
TEST_F(LoaderTest, EveryReplyWaitIsBoundedAndNamesThePacket) {
    struct Case {
        const char* name;
        void (*set)(SimLoader&);
        int result;
        uint32_t awaited;  // the reply the notice names
        uint32_t limitS;
    };
    const Case cases[] = {
        {"sync reply lost", [](SimLoader& l) { l.dropReplyTo = 1; }, 0, 2, 5},
        // The erase of a slow chip, and the sum over its whole flash, are given time.
        {"erase of 59 s", [](SimLoader& l) { l.eraseMs = 59000; }, 1, 0, 0},
        {"erase of 61 s", [](SimLoader& l) { l.eraseMs = 61000; }, 0, 4, 60},
        {"continuation reply lost", [](SimLoader& l) { l.dropReplyTo = 3; }, 0, 6, 5},
        {"continuation reply 4 s late",
         [](SimLoader& l) {
             l.delayReplyTo = 3;
             l.delayMs = 4000;
         },
         1, 0, 0},
        {"continuation reply 6 s late",
         [](SimLoader& l) {
             l.delayReplyTo = 3;
             l.delayMs = 6000;
         },
         0, 6, 5},
        {"loader out of step", [](SimLoader& l) { l.wrongNumberTo = 4; }, 0, 8, 5},
        {"final reply 29 s late",
         [](SimLoader& l) {
             l.delayReplyTo = 5;
             l.delayMs = 29000;
         },
         1, 0, 0},
        {"final reply lost", [](SimLoader& l) { l.dropReplyTo = 5; }, 0, 10, 30},
        {"unplugged at the second continuation", [](SimLoader& l) { l.unplugAtPacket = 4; }, 0, 8,
         5},
    };
    const Bytes image = Pattern(160);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLoaderTrace.clear();
        window.notices.clear();
        auto loader = Loader();
        c.set(*loader);
        expectedSum = ImageSum(image);
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(Transfer(image), c.result);
        const uint64_t took = clock.NowMs() - start;
        if (c.result) {
            EXPECT_TRUE(window.notices.empty());
        } else {
            char text[160];
            std::snprintf(text, sizeof text,
                          "no reply 0x%04x to packet 0x%04x within %u s: reconnect the adapter "
                          "holding its button, then press BACK and START",
                          c.awaited, c.awaited - 1, c.limitS);
            ASSERT_EQ(window.notices.size(), 1u);
            EXPECT_EQ(window.notices[0].title, "ERROR (UPDATEA)");
            EXPECT_EQ(window.notices[0].text, text);
            EXPECT_EQ(Count(std::string(" ERROR (UPDATEA): ") + text + "\n"), 1u);
            EXPECT_GE(took, c.limitS * 1000u);
            EXPECT_LE(took, c.limitS * 1000u + 100);
            // Nothing after the packet whose reply did not come.
            EXPECT_EQ(loader->packetsReceived(), int(c.awaited / 2));
        }
        bus.Detach(*loader);
    }
}

// ---- The downloaded image against the catalogue's checksum ----

// A HEX text the way a publisher writes it: an address record, 16-byte data records, the end.
std::string HexTextOf(const Bytes& image, size_t records) {
    std::string text;
    const uint8_t zero[2] = {};
    AppendHexRecord(text, 4, 0, zero, 2);
    for (size_t r = 0; r < records; ++r)
        AppendHexRecord(text, 0, static_cast<uint16_t>(r * 16), image.data() + r * 16, 16);
    AppendHexRecord(text, 1, 0, nullptr, 0);
    return text;
}

TEST_F(LoaderTest, ADownloadedImageIsWrittenOnlyWhenItMatchesTheCataloguesChecksum) {
    const Bytes image = Pattern(16 * 20);
    const uint16_t sum = ImageSum(image);
    char field[16];
    std::snprintf(field, sizeof field, ",0x%04x", sum);
    const std::string good = field, wrong = std::string(",0x") + (sum == 0x1234 ? "4321" : "1234");
    const std::string whole = HexTextOf(image, 20);
    // Cut short, yet ending as a HEX text should: only the sum tells.
    const std::string cut = HexTextOf(image, 12);
    char cutSum[8];
    std::snprintf(cutSum, sizeof cutSum, "0x%04x",
                  ImageSum(Bytes(image.begin(), image.begin() + 192)));
    struct Case {
        const char* name;
        std::string checksumField;  // in the index line, before the file name
        std::string firmware;
        std::string notice;  // empty: written
    };
    const Case cases[] = {
        {"matching image", good, whole, ""},
        {"truncated image", good, cut,
         std::string("The downloaded firmware is damaged or incomplete: expected checksum ") +
             (field + 1) + ", the image holds " + cutSum +
             " (192 bytes). Nothing was written to the adapter. Press BACK, then START to "
             "download it again."},
        {"wrong checksum", wrong, whole,
         "The downloaded firmware is damaged or incomplete: expected checksum " + wrong.substr(1) +
             ", the image holds " + (field + 1) +
             " (320 bytes). Nothing was written to the adapter. Press BACK, then START to "
             "download it again."},
        {"expected 0 (no checksum in the catalogue)", "", whole,
         std::string("The firmware catalogue gave no checksum, so the downloaded image (sum ") +
             (field + 1) +
             ") cannot be checked. Nothing was written to the adapter. Press BACK, then START to "
             "download it again."},
    };
    LocalFtpClientFactory local;
    UseFtp(&local);
    const std::filesystem::path server = workDir / "server";
    std::filesystem::create_directories(server / "quarnhex");
    wizard.catalogue.SetServer(FileUrl(server));
    auto publish = [&](const std::string& checksumField, const std::string& firmware) {
        WriteFile(server / "quarnhex" / "upg.txt",
                  "KV_MIRAOEM,v2.31" + checksumField + ",fw.hex\n");
        WriteFile(server / "fw.hex", firmware);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRun();
        ctx.trace.Open();
        window.notices.clear();
        DeleteTempFiles();
        publish(c.checksumField, c.firmware);
        auto loader = Loader();
        ASSERT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
        if (c.notice.empty()) {
            EXPECT_EQ(wizard.UpdateA(kFwSourceFile, wizard.catalogue.Found()), 1);
            EXPECT_TRUE(window.notices.empty());
            EXPECT_TRUE(std::equal(image.begin(), image.end(), loader->flash().begin()));
            bus.Detach(*loader);
            continue;
        }
        EXPECT_EQ(wizard.UpdateA(kFwSourceFile, wizard.catalogue.Found()), 0);
        EXPECT_EQ(loader->writeCount(), 0);  // not even the synchronisation
        ASSERT_EQ(window.notices.size(), 1u);
        EXPECT_EQ(window.notices[0].title, "ERROR (UPDATEA)");
        EXPECT_EQ(window.notices[0].text, c.notice);
        EXPECT_NE(LogText().find(" " + c.notice + "\r\n"), std::string::npos);

        // The welcome page's fetch keeps what it has; the next update run asks the server again
        // and writes the corrected firmware.
        publish(good, whole);
        EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::WelcomePage, wizard.editions),
                  Outcome::Done);  // what the run's fetch answered
        EXPECT_EQ(ReadFile(workDir / "tmp.hex"), c.firmware);
        ASSERT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
        EXPECT_EQ(ReadFile(workDir / "tmp.hex"), whole);
        EXPECT_EQ(wizard.UpdateA(kFwSourceFile, wizard.catalogue.Found()), 1);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), loader->flash().begin()));
        bus.Detach(*loader);
    }
}

// --firmware: the user's own file. Its sum is the yardstick whatever its value; a damaged file
// or a full disk says so in words about that file, never as a download to try again.
TEST_F(LoaderTest, ALocalFirmwareIsJudgedAsTheUsersOwnFile) {
    Bytes zeroSum(16 * 20, 0);
    std::fill(zeroSum.begin(), zeroSum.begin() + 257, 0xFF);
    zeroSum[257] = 0x01;  // 257 * 0xFF + 1 = 0x10000
    ASSERT_EQ(ImageSum(zeroSum), 0);
    std::string damaged = HexTextOf(Pattern(16 * 20), 20);
    const size_t line2 = damaged.find('\n') + 1;
    damaged[line2 + 12] = damaged[line2 + 12] == '0' ? '1' : '0';  // a data digit: checksum breaks
    const std::filesystem::path user = workDir / "user";
    std::filesystem::create_directories(user);
    const std::filesystem::path full = workDir / "full";  // a tiny tmpfs when one can be mounted
    std::filesystem::create_directories(full);
    const bool mounted =
        std::system(
            ("mount -t tmpfs -o size=8k tmpfs '" + full.string() + "' 2>/dev/null").c_str()) == 0;
    const struct {
        const char* what;
        std::string text;
        bool diskFull;
        std::string notice, noticeEnd;  // empty: written; else how it starts and ends
    } cases[] = {
        {"a valid file whose sum is 0x0000", HexTextOf(zeroSum, 20), false, "", ""},
        {"a damaged file", damaged, false,
         "The firmware file " + (user / "fw.hex").string() + " is damaged (line 2: record checksum",
         "): fix or replace it. Nothing was written to the adapter."},
        {"a full disk", HexTextOf(Pattern(16 * 1000), 1000), true,
         "The firmware file " + (user / "fw.hex").string() +
             " cannot be copied into the working folder: its disk is full; free some space there "
             "or use another --work-dir. Nothing was written to the adapter.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.diskFull && !mounted) {
            std::printf("no tmpfs could be mounted here: the full disk is not tried\n");
            continue;
        }
        NewRun();
        window.notices.clear();
        WriteFile(user / "fw.hex", c.text);
        std::filesystem::current_path(c.diskFull ? full : workDir);
        DeleteTempFiles();
        wizard.catalogue.SetLocalFirmware((user / "fw.hex").string());
        auto loader = Loader();
        EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions),
                  c.notice.empty() ? Outcome::Done : Outcome::Failed);
        if (c.notice.empty()) {
            EXPECT_EQ(wizard.UpdateA(kFwSourceFile, wizard.catalogue.Found()), 1);
            EXPECT_TRUE(window.notices.empty()) << window.notices[0].text;
            EXPECT_TRUE(std::equal(zeroSum.begin(), zeroSum.end(), loader->flash().begin()));
        } else {
            ASSERT_EQ(window.notices.size(), 1u);
            EXPECT_EQ(window.notices[0].title, "ERROR (firmware)");
            const std::string& text = window.notices[0].text;
            EXPECT_EQ(text.rfind(c.notice, 0), 0u) << text;
            EXPECT_TRUE(
                text.size() >= c.noticeEnd.size() &&
                text.compare(text.size() - c.noticeEnd.size(), std::string::npos, c.noticeEnd) == 0)
                << text;
            EXPECT_FALSE(std::filesystem::exists("tmp.hex"));
            EXPECT_EQ(ReadFile(user / "fw.hex"), c.text);  // the user's file is only read
        }
        bus.Detach(*loader);
        std::filesystem::current_path(workDir);
    }
    if (mounted) std::system(("umount '" + full.string() + "'").c_str());
}

// A download whose records do not check out is refused before any packet, even when its 16-bit
// sum is the catalogue's; one that only disagrees with the loader path's reading by address is
// written (the catalogue vouches for that reading) with one warning line in the log.
TEST_F(LoaderTest, ADamagedDownloadIsRefusedBeforeAnyPacket) {
    const Bytes image = Pattern(16 * 6);
    std::string whole = HexTextOf(image, 6);
    // Byte 3 of the first two records swapped: the image sum stays, both record checksums break.
    std::string swapped = whole;
    const size_t first = swapped.find('\n') + 1, second = swapped.find('\n', first) + 1;
    for (size_t k : {size_t{15}, size_t{16}}) std::swap(swapped[first + k], swapped[second + k]);
    std::string noEnd = whole.substr(0, whole.rfind(':'));
    // The third and fourth records swap addresses: the same bytes in line order.
    std::string reordered;
    const uint8_t zero[2] = {};
    AppendHexRecord(reordered, 4, 0, zero, 2);
    for (size_t r = 0; r < 6; ++r) {
        const uint16_t address = static_cast<uint16_t>(r == 2 ? 0x30 : r == 3 ? 0x20 : r * 16);
        AppendHexRecord(reordered, 0, address, image.data() + r * 16, 16);
    }
    AppendHexRecord(reordered, 1, 0, nullptr, 0);
    struct Case {
        const char* name;
        std::string firmware;
        std::string notice;  // empty: written
        std::string trace;
    } cases[] = {
        {"swapped bytes", swapped,
         "The downloaded firmware tmp.hex is damaged: line 2: record checksum 0x",
         " The downloaded firmware tmp.hex is damaged: line 2: "},
        // Refused as it arrives: no tmp.hex is kept, and the notice says why there is none.
        {"no end-of-file record", noEnd,
         "Fail to load \".\\tmp.hex\"\nfw.hex ends without its end-of-file record: the download "
         "is incomplete",
         " FetchFirmwareCatalog: fw.hex ends without its end-of-file record"},
        // The loader writes the data one after another from 0: a file that places them
        // otherwise is refused, since what would be written is not what it says.
        {"records out of order", reordered,
         "The downloaded firmware tmp.hex does not hold its data one after another from address "
         "0: line 4: a gap: the record starts at 0x30, the one before ended at 0x20",
         " The downloaded firmware tmp.hex does not hold its data one after another from "
         "address 0: line 4: "},
    };
    LocalFtpClientFactory local;
    UseFtp(&local);
    const std::filesystem::path server = workDir / "server";
    std::filesystem::create_directories(server / "quarnhex");
    wizard.catalogue.SetServer(FileUrl(server));
    char line[64];
    std::snprintf(line, sizeof line, "KV_MIRAOEM,v2.31,0x%04x,fw.hex\n", ImageSum(image));
    WriteFile(server / "quarnhex" / "upg.txt", line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRun();
        ctx.trace.Open();
        window.notices.clear();
        DeleteTempFiles();
        WriteFile(server / "fw.hex", c.firmware);
        auto loader = Loader();
        // A text cut short is not kept at all; the others are in place, damaged or not.
        ASSERT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions),
                  c.firmware == noEnd ? Outcome::Failed : Outcome::Done);
        if (c.notice.empty()) {
            EXPECT_EQ(wizard.UpdateA(kFwSourceFile, wizard.catalogue.Found()), 1);
            EXPECT_TRUE(window.notices.empty());
        } else {
            EXPECT_EQ(wizard.UpdateA(kFwSourceFile, wizard.catalogue.Found()), 0);
            EXPECT_EQ(loader->writeCount(), 0);
            ASSERT_EQ(window.notices.size(), 1u);
            EXPECT_EQ(window.notices[0].text.rfind(c.notice, 0), 0u) << window.notices[0].text;
        }
        EXPECT_NE(LogText().find(c.trace), std::string::npos) << LogText();
        bus.Detach(*loader);
    }
}

TEST_F(LoaderTest, AMissingDownloadIsFetchedAgainByTheNextRun) {
    LocalFtpClientFactory local;
    UseFtp(&local);
    const std::filesystem::path server = workDir / "server";
    std::filesystem::create_directories(server / "quarnhex");
    wizard.catalogue.SetServer(FileUrl(server));
    const Bytes image = Pattern(16 * 4);
    char line[64];
    std::snprintf(line, sizeof line, "KV_MIRAOEM,v2.31,0x%04x,fw.hex\n", ImageSum(image));
    WriteFile(server / "quarnhex" / "upg.txt", line);
    ASSERT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions),
              Outcome::Failed);  // fw.hex is not on the server yet
    EXPECT_TRUE(wizard.catalogue.Done());
    EXPECT_EQ(wizard.UpdateA(kFwSourceFile, wizard.catalogue.Found()), 0);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(
        window.notices[0].text,
        "Fail to load \".\\tmp.hex\"\nthe server has no file fw.hex: 550 fw.hex: no such file");

    WriteFile(server / "fw.hex", HexTextOf(image, 4));
    ASSERT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions), Outcome::Done);
    auto loader = Loader();
    EXPECT_EQ(wizard.UpdateA(kFwSourceFile, wizard.catalogue.Found()), 1);
}

// ---- Progress ----

class ProgressWindow : public RecordingWindow {
  public:
    using RecordingWindow::RecordingWindow;
    void SetProgressPosition(int p) override {
        RecordingWindow::SetProgressPosition(p);
        positions.push_back(p);
    }
    std::vector<int> positions;
};

TEST_F(LoaderTest, ProgressFollowsTheOffset) {
    ProgressWindow w{clock};
    const Bytes image = Pattern(48 + 56 * 400);
    for (int uiActive : {1, 0}) {
        SCOPED_TRACE(uiActive);
        w.positions.clear();
        w.pumpCount = 0;
        // A run of its own on the window that records the bar.
        OwnContext onW{{&clock, &bus, &w, {}}};
        onW.notices.uiActive = uiActive;
        Wizard run{onW, w, nullptr};
        WizardTestAccess::SetPage(run, Page::Complete());
        auto loader = Loader();
        ASSERT_EQ(run.TransferImageA(ImageOf(image), ImageSum(image)), 1);
        // In the wizard the bar shows the share written, full with the last packet; the engineering
        // presentation keeps its own scale.
        ASSERT_EQ(w.positions.size(), uiActive ? 402u : 401u);
        EXPECT_EQ(w.positions[0], 0);
        const int total = 48 + 56 * 400;
        for (int m = 1; m <= 400; ++m) {
            const int offset = 48 + 56 * m;
            ASSERT_EQ(w.positions[m], uiActive ? offset * 100 / total : std::min(100, offset / 450))
                << m;
        }
        // The progress moves the bar only: the page is the run's result's, never the bar's.
        EXPECT_EQ(run.page(), Page::Complete());
        if (uiActive) {
            EXPECT_EQ(w.positions[200], (48 + 56 * 200) * 100 / total);
            EXPECT_EQ(w.positions[401], 100);
            EXPECT_GE(w.pumpCount, 400);
        } else {
            EXPECT_TRUE(w.progressVisible);
            EXPECT_LT(w.pumpCount, 10);  // only the search pumps
        }
        bus.Detach(*loader);
    }
}

// ---- Through the simulated loader ----

TEST_F(LoaderTest, BuiltInImageGoesIntoTheSimulatedLoadersFlash) {
    HexImage image;
    ASSERT_TRUE(ReadHexImage(ctx, kFwSourceRc, kLoaderPathHexId, image));
    ASSERT_GE(image.bytes.size(), 48u);
    auto loader = Loader();
    CatalogueResult found;
    found.expectedSum = ImageSum(image.bytes);
    wizard.catalogue.Settle(found);
    gLoaderTrace.clear();

    wizard.OnUpdateA();
    EXPECT_EQ(wizard.page(), Page::Complete());
    EXPECT_EQ(Count("<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:20</font>\n"), 1u);
    EXPECT_TRUE(window.notices.empty())
        << (window.notices.empty() ? "" : window.notices[0].title + ": " + window.notices[0].text);
    const std::vector<uint8_t>& flash = loader->flash();
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + image.bytes.size(), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }));
    const size_t packets = 2 + (image.bytes.size() - 48) / 56 + 1;
    EXPECT_EQ(loader->packetsReceived(), int(packets));

    // RunApRom: the loader leaves, the application comes back after its delay.
    wizard.sessions.loader.RunApRom();
    EXPECT_EQ(loader->runApRomCount(), 1);
    Bytes run(1, 0);  // back into report layout
    run.insert(run.end(), loader->packets.back().begin(), loader->packets.back().end());
    EXPECT_EQ(Get32(run, 0), 0xABu);
    EXPECT_EQ(Get32(run, 4), loader->count());  // back in step with the loader's own count
    EXPECT_FALSE(loader->present());
    clock.Advance(loader->comebackMs - 1);
    EXPECT_FALSE(SearchInto(ctx, wizard.sessions.adapter.adapterDevice, VIDPID_MIRA));
    clock.Advance(1);
    EXPECT_TRUE(SearchInto(ctx, wizard.sessions.adapter.adapterDevice, VIDPID_MIRA));
}

TEST_F(LoaderTest, FailedOnUpdateALeavesTheStateAlone) {
    ShowPage(Page::Welcome());
    wizard.OnUpdateA();  // no loader on the bus
    EXPECT_EQ(wizard.page(), Page::Updating(0));
    EXPECT_EQ(Count("OnPaint()"), 0u);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].text, "aCodeDevice = NULL");
}

TEST_F(LoaderTest, SimulatedLoaderCanStayAwayOrComeBackAsAnotherIdentity) {
    auto away = Loader();
    away->neverComeBack = true;
    ASSERT_TRUE(SearchInto(ctx, wizard.sessions.loader.aCodeDevice, VIDPID_LDROM));
    wizard.sessions.loader.RunApRom();
    clock.Advance(600000);
    EXPECT_FALSE(away->present());
    bus.Detach(*away);

    auto tarn = Loader();
    tarn->appProductId = 0x1CF7;
    tarn->comebackMs = 300;
    ASSERT_TRUE(SearchInto(ctx, wizard.sessions.loader.aCodeDevice, VIDPID_LDROM));
    wizard.sessions.loader.RunApRom();
    clock.Advance(300);
    EXPECT_TRUE(SearchInto(ctx, wizard.sessions.adapter.adapterDevice, TARN_UPGB_VIDPID));
}

TEST_F(LoaderTest, LargestImageThroughTheSimulatedLoader) {
    const Bytes image = Pattern(131071);
    auto loader = Loader();
    expectedSum = ImageSum(image);
    EXPECT_EQ(Transfer(image), 1);
    const auto& first = loader->packets[1];
    EXPECT_EQ(first[12], 0xFF);
    EXPECT_EQ(first[13], 0xFF);
    EXPECT_EQ(first[14], 0x01);
    EXPECT_EQ(first[15], 0x00);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), loader->flash().begin()));

    // The loader's own sum when it is wrong is caught.
    window.notices.clear();
    loader->wrongFinalSum = true;
    EXPECT_EQ(Transfer(image), 0);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR (ua)");
}

}  // namespace
}  // namespace mira::test
