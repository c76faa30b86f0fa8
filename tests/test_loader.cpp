// The chip loader: packets, commands and the firmware transfer, as scripted conversations. The
// bytes every test expects on the wire are built here from the protocol tables, apart from the
// protocol code and from the simulated loader, so neither can share a mistake with the tests.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "app/trace/trace_log.h"
#include "firmware/builtin_hex.h"
#include "firmware/hex_image.h"
#include "loader/loader_mode.h"
#include "loader/loader_packets.h"
#include "loader/loader_transfer.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_loader.h"
#include "tests/fixture.h"
#include "usb/open_device.h"

namespace mira::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::string gTrace;

// ---- The protocol tables, read independently ----

void Put32(Bytes& r, size_t packetOffset, uint32_t v) {
    for (int k = 0; k < 4; ++k) r[1 + packetOffset + k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t Get32(const Bytes& r, size_t packetOffset) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | r[1 + packetOffset + k];
    return v;
}

Bytes Packet(uint32_t command, uint32_t number) {
    Bytes r(65, 0);
    Put32(r, 0, command);
    Put32(r, 4, number);
    return r;
}

uint16_t Sum64(const Bytes& r) {
    return static_cast<uint16_t>(std::accumulate(r.begin() + 1, r.begin() + 65, 0u));
}

Bytes Reply(uint16_t echo, uint32_t number, uint16_t finalSum = 0) {
    Bytes r(65, 0);
    r[1] = echo & 0xFF;
    r[2] = echo >> 8;
    Put32(r, 4, number);
    r[9] = finalSum & 0xFF;
    r[10] = finalSum >> 8;
    return r;
}

uint16_t ImageSum(const Bytes& image) {
    return static_cast<uint16_t>(std::accumulate(image.begin(), image.end(), 0u));
}

// A whole transfer on the wire: what the updater sends, and a loader's replies in step.
struct Conversation {
    std::vector<Bytes> out;
    std::vector<Bytes> replies;
};

Conversation TransferConversation(const Bytes& image) {
    Conversation c;
    Bytes sync = Packet(0xA4, 1);
    Put32(sync, 8, 1);
    c.out.push_back(sync);
    Bytes first = Packet(0xA0, 3);
    const size_t n = image.size();
    first[1 + 12] = n & 0xFF;
    first[1 + 13] = (n >> 8) & 0xFF;
    first[1 + 14] = n > 65535 ? 1 : 0;
    std::copy_n(image.begin(), 48, first.begin() + 1 + 16);
    c.out.push_back(first);
    size_t offset = 48;
    uint32_t number = 5;
    for (; n - offset >= 56; offset += 56, number += 2) {
        Bytes next = Packet(0, number);
        std::copy_n(image.begin() + offset, 56, next.begin() + 1 + 8);
        c.out.push_back(next);
    }
    Bytes last = Packet(0, number);
    std::copy(image.begin() + offset, image.end(), last.begin() + 1 + 8);
    c.out.push_back(last);
    for (const Bytes& p : c.out) c.replies.push_back(Reply(Sum64(p), Get32(p, 4) + 1));
    c.replies.back() = Reply(Sum64(last), number + 1, ImageSum(image));
    return c;
}

Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 3);
    return b;
}

HexImage ImageOf(const Bytes& b) {
    HexImage h;
    h.bytes = b;
    h.capacity = static_cast<uint32_t>(b.size());
    h.dataTotalLen = static_cast<int32_t>(b.size());
    return h;
}

// A loader whose answers the test writes: the k-th report written is answered with answers[k]
// (any number of reports, 2 ms later), and everything written is kept.
class ChatLoader : public SimDevice {
  public:
    ChatLoader() : SimDevice(0x0416, 0xA316) {}
    std::vector<std::vector<Bytes>> answers;
    std::vector<Bytes> written;

  protected:
    void OnOutputReport(const uint8_t* report, size_t len) override {
        written.emplace_back(report, report + len);
        const size_t k = written.size() - 1;
        if (k < answers.size())
            for (const Bytes& a : answers[k]) QueueInput(a, 2);
    }
};

class LoaderTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        platform().hid = &bus;
        gTrace.clear();
        platform().debugOutput = [](const char* t) { gTrace += t; };
        OpenTraceLog();
    }

    std::shared_ptr<ChatLoader> Chat(const std::vector<Bytes>& replies) {
        auto chat = std::make_shared<ChatLoader>();
        for (const Bytes& r : replies) chat->answers.push_back({r});
        return bus.Attach(chat);
    }

    std::shared_ptr<SimLoader> Loader() { return bus.Attach(std::make_shared<SimLoader>()); }

    int Transfer(const Bytes& image) { return TransferImageA(ImageOf(image)); }

    size_t Count(const std::string& what) const {
        size_t n = 0;
        for (size_t at = gTrace.find(what); at != std::string::npos; at = gTrace.find(what, at + 1))
            ++n;
        return n;
    }

    SimHidBus bus{clock};
};

// ---- The transfer's packets ----

TEST_F(LoaderTest, ImagesAreSentAsFirstPacketContinuationsAndLastPacket) {
    struct Case {
        size_t length;
        int continuations;
        const char* lastLine;  // the LAST PACKAGE line: remaining count and packet number
        const char* finalWait;
    };
    const Case cases[] = {
        {48, 0, "*** 0 bytes in the LAST PACKAGE, PACK NUMBER =5 (0005) ***\n",
         "Wait READ_PKNO_FROM_FW(0006)...\n"},
        {104, 1, "*** 0 bytes in the LAST PACKAGE, PACK NUMBER =7 (0007) ***\n",
         "Wait READ_PKNO_FROM_FW(0008)...\n"},
        {105, 1, "*** 1 bytes in the LAST PACKAGE, PACK NUMBER =7 (0007) ***\n",
         "Wait READ_PKNO_FROM_FW(0008)...\n"},
        // 48 + 56 k + r with k = 5, r = 55: continuations 5 to 13, the last packet 15.
        {48 + 56 * 5 + 55, 5, "*** 55 bytes in the LAST PACKAGE, PACK NUMBER =15 (000f) ***\n",
         "Wait READ_PKNO_FROM_FW(0010)...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        gTrace.clear();
        const Bytes image = Pattern(c.length);
        const Conversation conv = TransferConversation(image);
        ASSERT_EQ(conv.out.size(), size_t(c.continuations) + 3);
        auto chat = Chat(conv.replies);
        state.expectedChecksum = ImageSum(image);

        EXPECT_EQ(Transfer(image), 1);
        EXPECT_EQ(chat->written, conv.out);
        EXPECT_EQ(Count(c.lastLine), 1u);
        EXPECT_EQ(Count(c.finalWait), 1u);
        EXPECT_NE(gTrace.find("<h1>transfered A code, Done</h1>"), std::string::npos);
        EXPECT_EQ(state.packNo, 2u);  // the transfer numbers its own packets
        EXPECT_TRUE(window.notices.empty());
        bus.Detach(*chat);
    }
}

TEST_F(LoaderTest, A70000ByteImageAnnouncesItsLengthAndMarksByte65535) {
    const Bytes image = Pattern(70000);
    const Conversation conv = TransferConversation(image);
    auto chat = Chat(conv.replies);
    state.expectedChecksum = ImageSum(image);

    EXPECT_EQ(Transfer(image), 1);
    ASSERT_EQ(chat->written.size(), conv.out.size());
    EXPECT_EQ(chat->written, conv.out);
    const Bytes& first = chat->written[1];
    EXPECT_EQ(first[13], 0x70);
    EXPECT_EQ(first[14], 0x11);
    EXPECT_EQ(first[15], 0x01);
    EXPECT_EQ(first[16], 0x00);
    // Byte 65535 is entry 23 (odd, so shown) of the packet that starts at 48 + 56 * 1169.
    char mark[32];
    std::snprintf(mark, sizeof mark, "%02x, (IDX65535)__, ", image[65535]);
    EXPECT_EQ(Count("(IDX65535)"), 1u);
    EXPECT_EQ(Count(mark), 1u);
    EXPECT_EQ(Count("## 70000 remain 8 ##\n"), 1u);
}

// The whole trace of a 105-byte transfer (image byte i = i), written out by hand from the format:
// the masked report dumps, the data line, the separators and the milestones.
TEST_F(LoaderTest, TraceOfATransferIsByteForByteTheFormat) {
    Bytes image(105);
    std::iota(image.begin(), image.end(), 0);
    auto chat = Chat(TransferConversation(image).replies);
    state.expectedChecksum = 0x1554;
    ASSERT_EQ(Transfer(image), 1);
    const std::string expected =
        " <b>dataTotalLen:105</b>\n"
        " OpenDeviceUsb( 0416, a316) Success\n"
        " syncPackno(0001) success.\n"
        "Wait READ_PKNO_FROM_FW(0002)...\n"
        "\n"
        "00 \n"
        "__ 00 __ 00 03 00 __ 00 __ 00 __ 00 __ 00 __ 00 \n"
        "__ 01 __ 03 __ 05 __ 07 __ 09 __ 0b __ 0d __ 0f \n"
        "__ 11 __ 13 __ 15 __ 17 __ 19 __ 1b __ 1d __ 1f \n"
        "__ 21 __ 23 __ 25 __ 27 __ 29 __ 2b __ 2d __ 2f \n"
        "Wait READ_PKNO_FROM_FW(0004)...\n"
        "ckSum_w:574 \n"
        "-------------------------------------------------------------\n"
        "\n"
        "__, 31, __, 33, __, 35, __, 37, __, 39, __, 3b, __, 3d, __, 3f, \n"
        "__, 41, __, 43, __, 45, __, 47, __, 49, __, 4b, __, 4d, __, 4f, \n"
        "__, 51, __, 53, __, 55, __, 57, __, 59, __, 5b, __, 5d, __, 5f, \n"
        "__, 61, __, 63, __, 65, __, 67, ## 105 remain 1 ##\n"
        "00 \n"
        "__ 00 __ 00 05 00 __ 00 __ 31 __ 33 __ 35 __ 37 \n"
        "__ 39 __ 3b __ 3d __ 3f __ 41 __ 43 __ 45 __ 47 \n"
        "__ 49 __ 4b __ 4d __ 4f __ 51 __ 53 __ 55 __ 57 \n"
        "__ 59 __ 5b __ 5d __ 5f __ 61 __ 63 __ 65 __ 67 \n"
        "Wait READ_PKNO_FROM_FW(0006)...\n"
        "ckSum_w:1089 , ckSum_r:1089\n"
        "-------------------------------------------------------------\n"
        "*** 1 bytes in the LAST PACKAGE, PACK NUMBER =7 (0007) ***\n"
        "## 105 remain 0 ##\n"
        "00 \n"
        "__ 00 __ 00 07 00 __ 00 __ 00 __ 00 __ 00 __ 00 \n"
        "__ 00 __ 00 __ 00 __ 00 __ 00 __ 00 __ 00 __ 00 \n"
        "__ 00 __ 00 __ 00 __ 00 __ 00 __ 00 __ 00 __ 00 \n"
        "__ 00 __ 00 __ 00 __ 00 __ 00 __ 00 __ 00 __ 00 \n"
        "Wait READ_PKNO_FROM_FW(0008)...\n"
        "\n"
        "# Pkg of final cksum #\n"
        "00, 6f, 00, 00, 00, 08, 00, 00, 00, 54, 15, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, "
        "<h1>Final-ckSum 0x1554 SUCCESS</h1>"
        "-------------------------------------------------------------\n"
        "\n"
        "<h1>transfered A code, Done</h1>\n";
    EXPECT_EQ(gTrace, "<pre>\n" + expected);
    // On disk each line ends in CR LF.
    std::string onDisk;
    for (char ch : gTrace) onDisk += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(LogText(), onDisk);
}

// ---- Echoes, numbers and the final checksum ----

TEST_F(LoaderTest, OnlyContinuationEchoesAreCompared) {
    struct Case {
        const char* name;
        size_t wrongReply;  // index in the conversation: 0 sync, 1 first, 2 and 3 continuations,
                            // 4 the last packet
        int result;
    };
    const Case cases[] = {
        {"sync echo", 0, 1},
        {"first packet echo", 1, 1},
        {"continuation echo", 3, 0},
        {"last packet echo (its final checksum is what counts)", 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gTrace.clear();
        window.notices.clear();
        const Bytes image = Pattern(48 + 56 * 2);
        Conversation conv = TransferConversation(image);
        conv.replies[c.wrongReply][1] ^= 0x40;
        auto chat = Chat(conv.replies);
        state.expectedChecksum = ImageSum(image);

        EXPECT_EQ(Transfer(image), c.result);
        if (c.result) {
            EXPECT_TRUE(window.notices.empty());
            EXPECT_EQ(chat->written.size(), 5u);
        } else {
            ASSERT_EQ(window.notices.size(), 1u);
            EXPECT_EQ(window.notices[0].title, "ERROR (UPDATEA)");
            EXPECT_EQ(window.notices[0].text, "CHECKSUM FAIL");
            EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
            // Nothing is resent and nothing follows.
            EXPECT_EQ(chat->written.size(), c.wrongReply + 1);
            char line[64];
            const uint16_t w = Sum64(conv.out[c.wrongReply]);
            std::snprintf(line, sizeof line, "ckSum_w:%02x , ckSum_r:%02x\n", w, w ^ 0x40);
            EXPECT_EQ(Count(line), 1u);
        }
        // Two continuations were answered either way; the first packet's echo is never traced.
        EXPECT_EQ(Count("ckSum_r"), 2u);
        bus.Detach(*chat);
    }
}

TEST_F(LoaderTest, RepliesWithOtherNumbersAreSkipped) {
    const Bytes image = Pattern(104);
    const Conversation conv = TransferConversation(image);
    auto chat = Chat(conv.replies);
    // Before the continuation's own reply: a late copy of the first packet's, one out of step,
    // then the right one with a high half that the 16-bit comparison does not look at.
    Bytes right = conv.replies[2];
    Put32(right, 4, 0x00010006);
    chat->answers[2] = {conv.replies[1], Reply(0xFFFF, 0x0106), right};
    state.expectedChecksum = ImageSum(image);

    EXPECT_EQ(Transfer(image), 1);
    EXPECT_EQ(chat->written, conv.out);
    EXPECT_EQ(Count("Wait READ_PKNO_FROM_FW(0006)...\n"), 1u);
    EXPECT_TRUE(window.notices.empty());
}

TEST_F(LoaderTest, FinalChecksumMismatchIsTracedAndShown) {
    const Bytes image = Pattern(48);
    Conversation conv = TransferConversation(image);
    conv.replies.back() = Reply(Sum64(conv.out.back()), 6, 0x2468);
    Chat(conv.replies);
    state.expectedChecksum = 0x2469;

    EXPECT_EQ(Transfer(image), 0);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR (ua)");
    EXPECT_EQ(window.notices[0].text, "Final-ckSum returned 2468 (should be 2469) not match");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
    EXPECT_NE(gTrace.find("00, 05, 00, 00, 00, 06, 00, 00, 00, 68, 24, 00, "
                          "00, 00, 00, 00, 00, 00, 00, 00, 00, "
                          "Final-ckSum returned 2468 (should be 2469) not match"),
              std::string::npos);
    EXPECT_EQ(Count("SUCCESS"), 0u);
    EXPECT_EQ(Count("transfered A code"), 0u);
}

// ---- The small exchanges ----

TEST_F(LoaderTest, SyncPacknoSendsItsNumberTwice) {
    auto chat = Chat({});
    state.packNo = 0x1234;
    OnSyncPackno();
    Bytes sync = Packet(0xA4, 0x1234);
    Put32(sync, 8, 0x1234);
    ASSERT_EQ(chat->written.size(), 1u);
    EXPECT_EQ(chat->written[0], sync);
    EXPECT_EQ(state.packNo, 0x1235u);
    EXPECT_EQ(Count(" syncPackno(1234) success.\n"), 1u);
    EXPECT_EQ(chat->pendingInputs(), 0u);
    EXPECT_TRUE(window.notices.empty());

    // Refused write, then no loader at all.
    chat->AddFault({SimFaultKind::FailWrite, 2});
    OnSyncPackno();
    bus.Detach(*chat);
    OnSyncPackno();
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_EQ(window.notices[0].title, "ERROR (K17)");
    EXPECT_EQ(window.notices[0].text, "CMD_SYNC_PACKNO()  = Fail");
    EXPECT_EQ(window.notices[1].title, "ERROR (K17)");
    EXPECT_EQ(window.notices[1].text, "aCodeDevice = NULL");
}

TEST_F(LoaderTest, SendGetVersionTakesWhateverComesFirst) {
    // The sync's reply is never read by syncPackno, so the version exchange takes it.
    auto chat = Chat({Reply(0x00A6, 2), Reply(0x00A9, 4)});
    ASSERT_EQ(syncPackno(), 1);
    EXPECT_EQ(SendGetVersion(), 1);
    EXPECT_EQ(chat->written[1], Packet(0xA6, 2));
    EXPECT_EQ(Get32(Bytes(state.rxReport, state.rxReport + 65), 4), 2u);
    EXPECT_EQ(state.packNo, 3u);
}

TEST_F(LoaderTest, OnGetVersionShowsTheReplyAndTakesItsNumber) {
    state.uiActive = 0;  // the version notice is informational
    Bytes reply = Reply(0x1234, 0x00000105);
    reply[3] = 0xAB;
    reply[4] = 0xCD;
    reply[9] = 0x31;
    auto chat = Chat({reply});
    OnGetVersion();
    EXPECT_EQ(chat->written[0], Packet(0xA6, 1));
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "CMD_GET_VERSION");
    EXPECT_EQ(window.notices[0].text, "00 34 12 ab cd\n(PackNo)05 01 00 00\n(IspVer)31");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Information);
    EXPECT_EQ(state.packNo, 0x105u);
    EXPECT_EQ(Count("(PackNo)"), 0u);  // shown, not traced

    // No reply: the read gives up after its bound.
    const uint64_t start = clock.NowMs();
    OnGetVersion();
    EXPECT_EQ(clock.NowMs() - start, kReplyWaitMs);
    bus.Detach(*chat);
    OnGetVersion();
    ASSERT_EQ(window.notices.size(), 3u);
    EXPECT_EQ(window.notices[1].title, "ERROR (K10)");
    EXPECT_EQ(window.notices[1].text, "CMD_GET_VERSION()  = Fail");
    EXPECT_EQ(window.notices[2].title, "ERROR (K10)");
    EXPECT_EQ(window.notices[2].text, "aCodeDevice = NULL");
}

TEST_F(LoaderTest, RunApRomNumbersItsPacketFromTheVersionReply) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        uint32_t runNumber;
        const char* trace;
    };
    const Case cases[] = {
        {"in step",
         {Reply(0, 0x00012345)},
         0x00012346,
         " RunApRom(), send CMD_GET_VERSION, packno=74565\n"},
        // Nothing answers: the number comes from the cleared reply buffer.
        {"no version reply", {}, 1, " RunApRom(), send CMD_GET_VERSION, packno=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gTrace.clear();
        auto chat = Chat(c.replies);
        ASSERT_TRUE(SearchInto(state.aCodeDevice, VIDPID_LDROM));
        state.packNo = 7;
        RunApRom();
        ASSERT_EQ(chat->written.size(), 2u);
        EXPECT_EQ(chat->written[0], Packet(0xA6, 7));
        EXPECT_EQ(chat->written[1], Packet(0xAB, c.runNumber));
        EXPECT_EQ(Count(c.trace), 1u);
        EXPECT_TRUE(window.notices.empty());
        bus.Detach(*chat);
    }
}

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
        {"erase of 14 s", [](SimLoader& l) { l.eraseMs = 14000; }, 1, 0, 0},
        {"erase of 16 s", [](SimLoader& l) { l.eraseMs = 16000; }, 0, 4, 15},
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
        {"final reply lost", [](SimLoader& l) { l.dropReplyTo = 5; }, 0, 10, 5},
        {"unplugged at the second continuation", [](SimLoader& l) { l.unplugAtPacket = 4; }, 0, 8,
         5},
    };
    const Bytes image = Pattern(160);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gTrace.clear();
        window.notices.clear();
        auto loader = Loader();
        c.set(*loader);
        state.expectedChecksum = ImageSum(image);
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(Transfer(image), c.result);
        const uint64_t took = clock.NowMs() - start;
        if (c.result) {
            EXPECT_TRUE(window.notices.empty());
        } else {
            char text[160];
            std::snprintf(text, sizeof text,
                          "no reply 0x%04x to packet 0x%04x within %u s: reconnect the adapter "
                          "holding its button, then press START again",
                          c.awaited, c.awaited - 1, c.limitS);
            ASSERT_EQ(window.notices.size(), 1u);
            EXPECT_EQ(window.notices[0].title, "ERROR (UPDATEA)");
            EXPECT_EQ(window.notices[0].text, text);
            EXPECT_EQ(Count(std::string(" ") + text + "\n"), 1u);
            EXPECT_GE(took, c.limitS * 1000u);
            EXPECT_LE(took, c.limitS * 1000u + 100);
            // Nothing after the packet whose reply did not come.
            EXPECT_EQ(loader->packetsReceived(), int(c.awaited / 2));
        }
        bus.Detach(*loader);
    }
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
    platform().window = &w;
    const Bytes image = Pattern(48 + 56 * 400);
    for (int uiActive : {1, 0}) {
        SCOPED_TRACE(uiActive);
        w.positions.clear();
        w.pumpCount = 0;
        state.uiActive = uiActive;
        state.STATUS_OF_PNG = Complete;
        auto loader = Loader();
        state.expectedChecksum = ImageSum(image);
        ASSERT_EQ(Transfer(image), 1);
        ASSERT_EQ(w.positions.size(), 401u);
        EXPECT_EQ(w.positions[0], 0);
        const int divisor = uiActive ? 195 : 450;
        for (int m = 1; m <= 400; ++m)
            ASSERT_EQ(w.positions[m], std::min(100, (48 + 56 * m) / divisor)) << m;
        if (uiActive) {
            // Full from the offset 19536 (the first past 19500) on.
            EXPECT_EQ(w.positions[348], 100);
            EXPECT_EQ(w.positions[347], 99);
            EXPECT_EQ(state.STATUS_OF_PNG, 19);
            EXPECT_GE(w.pumpCount, 400);
        } else {
            EXPECT_TRUE(w.progressVisible);
            EXPECT_EQ(state.STATUS_OF_PNG, Complete);
            EXPECT_LT(w.pumpCount, 10);  // only the search pumps
        }
        bus.Detach(*loader);
    }
}

// ---- Through the simulated loader ----

TEST_F(LoaderTest, BuiltInImageGoesIntoTheSimulatedLoadersFlash) {
    HexImage image;
    ASSERT_TRUE(ReadHexImage(kFwSourceRc, kLoaderPathHexId, image));
    ASSERT_GE(image.bytes.size(), 48u);
    auto loader = Loader();
    state.expectedChecksum = ImageSum(image.bytes);
    gTrace.clear();

    OnUpdateA();
    EXPECT_EQ(state.STATUS_OF_PNG, Complete);
    EXPECT_EQ(Count("<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:20</font>\n"), 1u);
    EXPECT_TRUE(window.notices.empty());
    const std::vector<uint8_t>& flash = loader->flash();
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + image.bytes.size(), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }));
    const size_t packets = 2 + (image.bytes.size() - 48) / 56 + 1;
    EXPECT_EQ(loader->packetsReceived(), int(packets));

    // RunApRom: the loader leaves, the application comes back after its delay.
    RunApRom();
    EXPECT_EQ(loader->runApRomCount(), 1);
    Bytes run(1, 0);  // back into report layout
    run.insert(run.end(), loader->packets.back().begin(), loader->packets.back().end());
    EXPECT_EQ(Get32(run, 0), 0xABu);
    EXPECT_EQ(Get32(run, 4), loader->count());  // back in step with the loader's own count
    EXPECT_FALSE(loader->present());
    clock.Advance(loader->comebackMs - 1);
    EXPECT_FALSE(SearchInto(state.adapterDevice, VIDPID_MIRA));
    clock.Advance(1);
    EXPECT_TRUE(SearchInto(state.adapterDevice, VIDPID_MIRA));
}

TEST_F(LoaderTest, FailedOnUpdateALeavesTheStateAlone) {
    state.STATUS_OF_PNG = Welcome;
    OnUpdateA();  // no loader on the bus
    EXPECT_EQ(state.STATUS_OF_PNG, 0);
    EXPECT_EQ(Count("OnPaint()"), 0u);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].text, "aCodeDevice = NULL");
}

TEST_F(LoaderTest, SimulatedLoaderCanStayAwayOrComeBackAsAnotherIdentity) {
    auto away = Loader();
    away->neverComeBack = true;
    ASSERT_TRUE(SearchInto(state.aCodeDevice, VIDPID_LDROM));
    RunApRom();
    clock.Advance(600000);
    EXPECT_FALSE(away->present());
    bus.Detach(*away);

    auto tarn = Loader();
    tarn->appProductId = 0x1CF7;
    tarn->comebackMs = 300;
    ASSERT_TRUE(SearchInto(state.aCodeDevice, VIDPID_LDROM));
    RunApRom();
    clock.Advance(300);
    EXPECT_TRUE(SearchInto(state.adapterDevice, TARN_UPGB_VIDPID));
}

TEST_F(LoaderTest, LargestImageThroughTheSimulatedLoader) {
    const Bytes image = Pattern(131071);
    auto loader = Loader();
    state.expectedChecksum = ImageSum(image);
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
