// The chip loader's packets, trace, echoes, numbers and small exchanges, as scripted
// conversations.
#include "firmware/catalogue.h"
#include "loader/loader_packets.h"
#include "tests/loader_chat.h"

namespace mira::test {
namespace {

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
        gLoaderTrace.clear();
        const Bytes image = Pattern(c.length);
        const Conversation conv = TransferConversation(image);
        ASSERT_EQ(conv.out.size(), size_t(c.continuations) + 3);
        auto chat = Chat(conv.replies);
        expectedSum = ImageSum(image);

        EXPECT_EQ(Transfer(image), 1);
        EXPECT_EQ(chat->written, conv.out);
        EXPECT_EQ(Count(c.lastLine), 1u);
        EXPECT_EQ(Count(c.finalWait), 1u);
        EXPECT_NE(gLoaderTrace.find("<h1>transfered A code, Done</h1>"), std::string::npos);
        EXPECT_EQ(wizard.sessions.loader.packNo, 2u);  // the transfer numbers its own packets
        EXPECT_TRUE(window.notices.empty());
        bus.Detach(*chat);
    }
}

TEST_F(LoaderTest, A70000ByteImageAnnouncesItsLengthAndMarksByte65535) {
    const Bytes image = Pattern(70000);
    const Conversation conv = TransferConversation(image);
    auto chat = Chat(conv.replies);
    expectedSum = ImageSum(image);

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
    expectedSum = 0x1554;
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
    EXPECT_EQ(gLoaderTrace, "<pre>\n" + expected);
    // On disk each line ends in CR LF.
    std::string onDisk;
    for (char ch : gLoaderTrace) onDisk += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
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
        gLoaderTrace.clear();
        window.notices.clear();
        const Bytes image = Pattern(48 + 56 * 2);
        Conversation conv = TransferConversation(image);
        conv.replies[c.wrongReply][1] ^= 0x40;
        auto chat = Chat(conv.replies);
        expectedSum = ImageSum(image);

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
    expectedSum = ImageSum(image);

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
    expectedSum = 0x2469;

    EXPECT_EQ(Transfer(image), 0);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR (ua)");
    EXPECT_EQ(window.notices[0].text, "Final-ckSum returned 2468 (should be 2469) not match");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
    EXPECT_NE(gLoaderTrace.find("00, 05, 00, 00, 00, 06, 00, 00, 00, 68, 24, 00, "
                                "00, 00, 00, 00, 00, 00, 00, 00, 00, "
                                "Final-ckSum returned 2468 (should be 2469) not match"),
              std::string::npos);
    EXPECT_EQ(Count("SUCCESS"), 0u);
    EXPECT_EQ(Count("transfered A code"), 0u);
}

// ---- The small exchanges ----

TEST_F(LoaderTest, SyncPacknoSendsItsNumberTwice) {
    auto chat = Chat({});
    wizard.sessions.loader.packNo = 0x1234;
    wizard.OnSyncPackno();
    Bytes sync = Packet(0xA4, 0x1234);
    Put32(sync, 8, 0x1234);
    ASSERT_EQ(chat->written.size(), 1u);
    EXPECT_EQ(chat->written[0], sync);
    EXPECT_EQ(wizard.sessions.loader.packNo, 0x1235u);
    EXPECT_EQ(Count(" syncPackno(1234) success.\n"), 1u);
    EXPECT_EQ(chat->pendingInputs(), 0u);
    EXPECT_TRUE(window.notices.empty());

    // Refused write, then no loader at all.
    chat->AddFault({SimFaultKind::FailWrite, 2});
    wizard.OnSyncPackno();
    bus.Detach(*chat);
    wizard.OnSyncPackno();
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_EQ(window.notices[0].title, "ERROR (K17)");
    EXPECT_EQ(window.notices[0].text, "CMD_SYNC_PACKNO()  = Fail");
    EXPECT_EQ(window.notices[1].title, "ERROR (K17)");
    EXPECT_EQ(window.notices[1].text, "aCodeDevice = NULL");
}

TEST_F(LoaderTest, SendGetVersionTakesWhateverComesFirst) {
    // The sync's reply is never read by syncPackno, so the version exchange takes it.
    auto chat = Chat({Reply(0x00A6, 2), Reply(0x00A9, 4)});
    ASSERT_EQ(AsInt(wizard.sessions.loader.syncPackno()), 1);
    EXPECT_EQ(AsInt(wizard.sessions.loader.SendGetVersion()), 1);
    EXPECT_EQ(chat->written[1], Packet(0xA6, 2));
    EXPECT_EQ(
        Get32(Bytes(wizard.sessions.loader.rxReport, wizard.sessions.loader.rxReport + 65), 4), 2u);
    EXPECT_EQ(wizard.sessions.loader.packNo, 3u);
}

TEST_F(LoaderTest, OnGetVersionShowsTheReplyAndTakesItsNumber) {
    ctx.notices.uiActive = 0;  // the version notice is informational
    Bytes reply = Reply(0x1234, 0x00000105);
    reply[3] = 0xAB;
    reply[4] = 0xCD;
    reply[9] = 0x31;
    auto chat = Chat({reply});
    wizard.OnGetVersion();
    EXPECT_EQ(chat->written[0], Packet(0xA6, 1));
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "CMD_GET_VERSION");
    EXPECT_EQ(window.notices[0].text, "00 34 12 ab cd\n(PackNo)05 01 00 00\n(IspVer)31");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Information);
    EXPECT_EQ(wizard.sessions.loader.packNo, 0x105u);
    EXPECT_EQ(Count("(PackNo)"), 0u);  // shown, not traced

    // No reply: the read gives up after its bound.
    const uint64_t start = clock.NowMs();
    wizard.OnGetVersion();
    EXPECT_EQ(clock.NowMs() - start, kReplyWaitMs);
    bus.Detach(*chat);
    wizard.OnGetVersion();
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
        gLoaderTrace.clear();
        auto chat = Chat(c.replies);
        ASSERT_TRUE(SearchInto(ctx, wizard.sessions.loader.aCodeDevice, VIDPID_LDROM));
        wizard.sessions.loader.packNo = 7;
        wizard.sessions.loader.RunApRom();
        ASSERT_EQ(chat->written.size(), 2u);
        EXPECT_EQ(chat->written[0], Packet(0xA6, 7));
        EXPECT_EQ(chat->written[1], Packet(0xAB, c.runNumber));
        EXPECT_EQ(Count(c.trace), 1u);
        EXPECT_TRUE(window.notices.empty());
        bus.Detach(*chat);
    }
}

// A session reaches the program only through the context it was made with: its searches pump
// that context's pump and its notices go to that context's sink, not the run's; the run's own
// loader session is left alone.
TEST_F(LoaderTest, ASessionPumpsAndNotifiesThroughItsOwnContext) {
    struct CountingPump : MessagePump {
        int count = 0;
        void PumpMessages() override { ++count; }
    } pump;
    TraceLogger trace;
    NoticeSink notices{trace, &window};
    DeviceSearch search;
    ProgressSink progress;
    Context own{clock, pump, bus, search, trace, notices, progress};
    LoaderSession session{own};
    ctx.notices.ForgetLastError();

    EXPECT_EQ(session.syncPackno(), Outcome::Failed);  // no loader on the bus
    EXPECT_EQ(notices.LastError().title, "ERROR (K17)");
    EXPECT_EQ(ctx.notices.LastError().title, "");

    Loader();
    const int windowPumps = window.pumpCount;
    const int ownPumps = pump.count;
    const Bytes image = Pattern(300);
    EXPECT_EQ(session.TransferImageA(ImageOf(image), ImageSum(image), {}), Outcome::Done);
    EXPECT_GT(pump.count, ownPumps);  // the search for the loader
    EXPECT_EQ(window.pumpCount, windowPumps);
    EXPECT_NE(session.aCodeDevice, nullptr);
    EXPECT_EQ(wizard.sessions.loader.aCodeDevice, nullptr);
}

}  // namespace
}  // namespace mira::test
