// The adapter's command reports, waitC0 and the engineering commands made of nothing else, against
// the simulated adapter. Expected bytes are written out by hand from the protocol tables.
#include <cstring>
#include <string>
#include <vector>

#include "adapter/adapter_reports.h"
#include "adapter/adapter_session.h"
#include "sim/sim_mira_device.h"
#include "tests/adapter_fixture.h"
#include "usb/open_device.h"

namespace mira::test {
namespace {

// ---- Reports ----

TEST_F(AdapterTest, EveryCommandGoesOutAsItsThirtyTwoBytes) {
    // Each row is a name for the trace, the command and the leading bytes of its report. Report32
    // extends those bytes to the 32 that are compared.
    struct Case {
        const char* name;
        AdapterCommand command;
        Bytes bytes;
    };
    // The third byte counts the payload bytes and the last two hold the sum of everything before
    // them, low byte first. StartA: 05 + 03 + 01 + 41 = 4A, so 4A 00. burnB and Quit41 both sum to
    // 4B and differ in the second byte and the payload, so the sum alone does not tell two
    // commands apart.
    const Case cases[] = {
        {"StartA", StartA, {0x05, 0x03, 0x01, 0x41, 0x4A, 0x00}},
        {"burnB", burnB, {0x05, 0x03, 0x01, 0x42, 0x4B, 0x00}},
        {"Quit42", Quit42, {0x05, 0x04, 0x01, 0x42, 0x4C, 0x00}},
        {"Quit41", Quit41, {0x05, 0x04, 0x01, 0x41, 0x4B, 0x00}},
        {"Quit20", Quit20, {0x05, 0x04, 0x01, 0x20, 0x2A, 0x00}},
        {"cmd30", cmd30, {0x05, 0x04, 0x01, 0x30, 0x3A, 0x00}},
    };
    auto adapter = Plug(VIDPID_MIRA);
    DeviceHandle h;
    ASSERT_TRUE(SearchInto(ctx, h, VIDPID_MIRA));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is a member used again for the next command. Any byte the builder left alone
        // would still be EE and break the comparison below, the tail behind the sum included.
        std::memset(wizard.sessions.adapter.txReport, 0xEE,
                    sizeof wizard.sessions.adapter.txReport);  // cleared before building
        EXPECT_TRUE(wizard.sessions.adapter.SendAdapterCommand(h, c.command));
        EXPECT_EQ(adapter->written.back(), Report32(c.bytes));
    }
    // startB, through its handler: the model code and its sum E1 01.
    wizard.OnStartB();
    // Seven payload bytes, 51 to 57, make the third byte 07. The sum 05 + 01 + 07 + 51 + 58 + 41 +
    // 32 + 31 + 30 + 57 is 1E1, the one case here whose high sum byte is not zero.
    EXPECT_EQ(adapter->written.back(),
              Report32({0x05, 0x01, 0x07, 0x51, 0x58, 0x41, 0x32, 0x31, 0x30, 0x57, 0xE1, 0x01}));
    // A command on no handle is not written, and says so.
    DeviceHandle none;
    EXPECT_FALSE(wizard.sessions.adapter.SendAdapterCommand(none, Quit20));
}

// The bit line prints the highest bit first, so C4 reads 11000100. The two predicates look at the
// head of a report: 01 02 12 is a package reply, 01 02 13 a status and 01 01 03 not ready. Package
// reply and status differ only in the third byte.
TEST_F(AdapterTest, StatusByteReadings) {
    EXPECT_EQ(StatusBitsLine(0xC4), "(Status) bit7_ 11000100 _bit0\n");
    EXPECT_EQ(StatusBitsLine(0x01), "(Status) bit7_ 00000001 _bit0\n");
    wizard.sessions.adapter.TraceStatusLine(0xD0);
    EXPECT_EQ(gAdapterTrace, "(Status) bit7_ 11010000 _bit0\n");
    const uint8_t reply[] = {0x01, 0x02, 0x12}, notReady[] = {0x01, 0x01, 0x03},
                  status[] = {0x01, 0x02, 0x13};
    EXPECT_TRUE(IsPackageReply(reply));
    EXPECT_FALSE(IsPackageReply(status));
    EXPECT_TRUE(IsNotReadyReport(notReady));
    EXPECT_FALSE(IsNotReadyReport(reply));
}

// The table fixes how a damaged pair is read: leading blanks and a sign are accepted, reading
// stops at the first character that is no hex digit, and nothing readable gives 0. No pair is
// rejected, so a caller cannot learn from the value that the text was bad.
TEST_F(AdapterTest, HexPairsReadLeniently) {
    struct Case {
        const char* pair;
        uint8_t value;
    };
    // A minus sign negates before the value is cut to a byte: "-1" becomes FF, and "-F" is -15,
    // which is F1. "5x" keeps the 5 read before the stop, while "x5" stops at once and gives 00.
    const Case cases[] = {{"AB", 0xAB}, {"ab", 0xAB},  {"0f", 0x0F}, {" 5", 0x05}, {"-1", 0xFF},
                          {"-F", 0xF1}, {"+F", 0x0F},  {"5x", 0x05}, {"x5", 0x00}, {"  ", 0x00},
                          {"0x", 0x00}, {"\r7", 0x07}, {"G1", 0x00}, {"- ", 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        EXPECT_EQ(HexPairValue(c.pair[0], c.pair[1]), c.value);
    }
}

TEST_F(AdapterTest, PackagesComeFromFixedCharacterPositions) {
    // Left uninitialised on purpose of the check: the builder has to write the whole report, since
    // all 32 bytes are compared.
    uint8_t report[32];
    // Address ABCD: low byte first. Data 00 11 .. FF sum to 0x7F8; with 05 02 12 CD AB, 0x989.
    const std::string abcd = ":10ABCD0000112233445566778899AABBCCDDEEFF58\r";
    // The return value is the full sum, 0x989, and the same number goes into the report behind the
    // data as 89 09. The carriage return at the end of the line does not disturb it.
    EXPECT_EQ(BuildDataPackage(abcd, report), 0x989);
    EXPECT_EQ(Bytes(report, report + 32),
              Report32({0x05, 0x02, 0x12, 0xCD, 0xAB, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                        0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x89, 0x09}));

    // A 32-byte record: only its first 16 bytes go out; the "\r" and the rest never do.
    const std::string wide =
        ":2000100001010101010101010101010101010101FEFEFEFEFEFEFEFEFEFEFEFEFEFEFEFEC0";
    // The terms are the three head bytes, the address byte 10 and sixteen data bytes of 01: 5 + 2
    // + 18 + 16 + 16 = 57, or 0x39. The record's own length field, 20, changes nothing: the third
    // byte stays 12, for two address bytes and sixteen data bytes.
    EXPECT_EQ(BuildDataPackage(wide, report), 0x05 + 0x02 + 0x12 + 0x10 + 16);
    EXPECT_EQ(Bytes(report + 5, report + 21), Bytes(16, 0x01));
    // The sum follows directly behind the sixteenth data byte. An FE here would mean that the
    // second half of the record had leaked into the report.
    EXPECT_EQ(Bytes(report + 21, report + 32), (Bytes{0x39, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- waitC0 ----

TEST_F(AdapterTest, WaitC0EndsOnlyOnTheC0Family) {
    // The family is the range C0 to DF, the bytes whose top three bits are 110. BF and E0 are its
    // neighbours on either side and must not end the wait.
    struct Case {
        uint8_t status;
        int result;
    };
    const Case cases[] = {{0xC0, 1}, {0xDF, 1}, {0xC4, 1}, {0xBF, 0}, {0xE0, 0}, {0x00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each status gets its own bus, so reports left in the queue by one case cannot be read in
        // the next. The clock is shared and keeps running, which is why times are taken relative
        // to start.
        SimHidBus caseBus(clock);
        UseBus(&caseBus);
        auto adapter = caseBus.Attach(std::make_shared<SimGenericDevice>(0x2F7B, 0x0EF1));
        // The status it shows, every 8 ms.
        for (int i = 0; i < 1300; ++i) adapter->Send(StatusReport(c.status), 8 * i);
        window.notices.clear();
        gAdapterTrace.clear();
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(AsInt(wizard.sessions.adapter.waitC0()), c.result);
        // The handle stays open in adapterDevice on success and on timeout alike, so closing it is
        // left to the caller.
        EXPECT_NE(wizard.sessions.adapter.adapterDevice, nullptr);
        if (c.result) {
            EXPECT_TRUE(window.notices.empty());
            // A matching first report ends the wait, with no second read to confirm it.
            EXPECT_EQ(adapter->readCount(), 1);
        } else {
            // The limit is met to the millisecond on the simulated clock, although a report comes
            // in every 8 ms.
            EXPECT_EQ(clock.NowMs() - start, kWaitC0LimitMs);
            ASSERT_EQ(window.notices.size(), 1u);
            EXPECT_EQ(window.notices[0].title, "ERROR (wait C0)");
            EXPECT_EQ(window.notices[0].text,
                      "the adapter reported no status C0 within 10 s: reconnect the adapter, "
                      "then try again");
            EXPECT_TRUE(NoticeTraced(window.notices[0]));
        }
        // The handle was opened on caseBus, which is destroyed at the end of this pass, so it is
        // closed first.
        wizard.sessions.adapter.adapterDevice.reset();
    }
    // The last caseBus is gone by now, so the fixture's own bus is put back for whatever runs
    // next.
    UseBus(&bus);
}

TEST_F(AdapterTest, WaitC0EndsWithANoticeWithoutAnAdapterOrOnAFailedRead) {
    // Nothing is plugged in yet: the wait does not poll for an adapter to appear but ends at once
    // with its notice.
    EXPECT_EQ(AsInt(wizard.sessions.adapter.waitC0()), 0);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR (wait C0)");
    EXPECT_EQ(window.notices[0].text,
              "VIDPID (2f7b,0ef1) not found while waiting for its status C0: connect the adapter "
              "(without holding its button), then try again");

    auto adapter = Plug(VIDPID_MIRA);
    adapter->Send(StatusReport(0x80));
    // The first read delivers 80, which is outside the C0 family, so waitC0 reads again and meets
    // the failure on the second read.
    adapter->AddFault({SimFaultKind::FailRead, 2});
    EXPECT_EQ(AsInt(wizard.sessions.adapter.waitC0()), 0);
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_EQ(window.notices[1].text,
              "reading the adapter's status failed (error 0x5): reconnect the adapter, then try "
              "again");
    // Neither failure waits for the limit: the clock has not moved over both calls.
    EXPECT_EQ(clock.NowMs(), 0u);
}

// ---- The engineering commands ----

TEST_F(AdapterTest, StartBWithoutAnAdapterTriesTwentyOneTimesASecondApart) {
    // Both settings of uiActive make the same search; clearing it adds one more box at the end.
    for (int uiActive : {1, 0}) {
        SCOPED_TRACE(uiActive);
        ctx.notices.uiActive = uiActive;
        window.notices.clear();
        const uint64_t start = clock.NowMs();
        const int listings = bus.enumerateCount();
        wizard.OnStartB();
        EXPECT_EQ(bus.enumerateCount() - listings, 21);
        // 21 listings take 21 seconds, so the pause follows the last failed try as well.
        EXPECT_EQ(clock.NowMs() - start, 21000u);
        std::vector<std::string> expected = {"NOTICE (sb)"};
        if (!uiActive) expected.push_back("startB (no confirm)");
        EXPECT_EQ(NoticeTitles(), expected);
        EXPECT_EQ(window.notices[0].text, "VIDPID (2f7b,1cf?) Not Found.");
        // With uiActive clear this box follows the not-found notice, even though no adapter was
        // opened. Its text is fixed and does not depend on the outcome of the search.
        if (!uiActive) {
            EXPECT_EQ(window.notices[1].text,
                      "Already Sended \"21 09 70 01 ... QXAXXXX\" to VIDPID_MIRA");
        }
    }
}

TEST_F(AdapterTest, QuitBSendsQuit42ThenQuit20AHundredMillisecondsLater) {
    ctx.notices.uiActive = 0;
    SimMiraDevice adapter(bus, "app");
    wizard.OnQuitB();
    const auto& sent = adapter->commands;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], kQuit42Report);
    EXPECT_EQ(sent[1], kQuit20Report);
    EXPECT_TRUE(gAdapterTrace.ends_with(" Sended (Quit42) (Quit20)\n"));
    EXPECT_EQ(NoticeTitles(), std::vector<std::string>{"sended (no confirm)"});
    EXPECT_EQ(window.notices[0].text, "sended (Quit42) (Quit20)");
    // The whole 100 ms is the gap between Quit42 and Quit20.
    EXPECT_EQ(clock.NowMs(), 100u);  // the first status was there at once
}

// An adapter that shows a C0 status to the first handle and leaves the bus when it is closed.
class LeavesWhenClosed : public SimDevice {
  public:
    // The ids are those the search for VIDPID_MIRA accepts, so the first search finds this device.
    LeavesWhenClosed() : SimDevice(0x2F7B, 0x0EF1) {}

  protected:
    void OnOutputReport(const uint8_t*, size_t) override {}
    // The status is queued at opening, so waitC0 succeeds on its first read and the handler goes
    // on to its commands.
    void OnOpen() override { QueueInput(StatusReport(0xC0)); }
    // OnQuitB closes the handle of its wait and searches again before it sends. Leaving the bus
    // here makes exactly that second search fail.
    void OnClose() override { Leave(); }
};

TEST_F(AdapterTest, QuitBWhoseSecondOpenFailsStillTracesAndShowsItsBox) {
    ctx.notices.uiActive = 0;
    bus.Attach(std::make_shared<LeavesWhenClosed>());
    wizard.OnQuitB();
    // The order matters: first the notice of the failed search, then the closing box, which
    // appears in spite of it.
    EXPECT_EQ(NoticeTitles(), (std::vector<std::string>{"ERROR (qb)", "sended (no confirm)"}));
    EXPECT_EQ(window.notices[0].text, "VIDPID (2f7b,1cf?) NOT FOUND");
    EXPECT_NE(gAdapterTrace.find(" Sended (Quit42) (Quit20)\n"), std::string::npos);
}

TEST_F(AdapterTest, TarnCommandsOnTheTarnAdapter) {
    SimMiraDevice tarn(bus, "tarn-update");
    wizard.OnTarnQuit4220();
    // The clock starts at 0: Quit42 and Quit20 take 10 ms together here, against 100 ms in
    // OnQuitB. OnTarnQuit41 then adds 100 ms, which gives the 110 below.
    EXPECT_EQ(clock.NowMs(), 10u);
    wizard.OnTarnQuit41();
    EXPECT_EQ(clock.NowMs(), 110u);
    const auto& sent = tarn->commands;
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], kQuit42Report);
    EXPECT_EQ(sent[1], kQuit20Report);
    EXPECT_EQ(sent[2], kQuit41Report);
    EXPECT_EQ(tarn->openHandles(), 0);  // both close their handle
    EXPECT_TRUE(window.notices.empty());
}

// With uiActive set a missing TARN adapter passes in silence; with it clear each handler shows one
// notice under its own title.
TEST_F(AdapterTest, TarnQuitsWithoutTheAdapterSpeakOnlyWhenUiActiveIsClear) {
    for (int uiActive : {1, 0}) {
        SCOPED_TRACE(uiActive);
        ctx.notices.uiActive = uiActive;
        window.notices.clear();
        wizard.OnTarnQuit4220();
        wizard.OnTarnQuit41();
        if (uiActive) {
            EXPECT_TRUE(window.notices.empty());
        } else {
            EXPECT_EQ(NoticeTitles(),
                      (std::vector<std::string>{"ERROR (tarnq4220)", "ERROR (tarn q41)"}));
            EXPECT_EQ(window.notices[1].text, "TARN_UPGB_VIDPID not found");
        }
    }
}

TEST_F(AdapterTest, Cmd30TurnsTheTarnAdapterIntoTheController) {
    // Two adapters are needed: OnTarnCmd30 first waits for a C0 status, which the one in "app"
    // mode supplies, and then sends cmd30 to the TARN one.
    SimMiraDevice mira(bus, "app");
    SimMiraDevice tarn(bus, "tarn-update");
    // The controller comes back as 02FF, not as the 02D1 that the timeout notice names, so this
    // checks that the wait accepts this product id too.
    tarn->controllerProductId = 0x02FF;
    wizard.OnTarnCmd30();
    EXPECT_EQ(tarn->commands, std::vector<Bytes>{kCmd30Report});
    EXPECT_EQ(tarn->mode(), "controller");
    EXPECT_EQ(wizard.sessions.adapter.adapterDevice, nullptr);
    EXPECT_EQ(tarn->openHandles(), 0);
    EXPECT_GE(clock.NowMs(), tarn->controllerComebackMs);
    // The controller may appear just after a poll, so it is noticed up to one poll interval late;
    // one more millisecond makes the bound inclusive.
    EXPECT_LT(clock.NowMs(), tarn->controllerComebackMs + kControllerPollMs + 1);
    EXPECT_NE(gAdapterTrace.find("<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n"),
              std::string::npos);
    EXPECT_TRUE(window.notices.empty());
}

TEST_F(AdapterTest, Cmd30WaitsForTheControllerThirtySecondsAtMost) {
    SimMiraDevice mira(bus, "app");
    SimMiraDevice tarn(bus, "tarn-update");
    // The controller would return after 60 s, twice the limit of the wait, so the wait has to run
    // out.
    tarn->controllerComebackMs = 60000;
    wizard.OnTarnCmd30();
    EXPECT_GE(clock.NowMs(), kControllerWaitLimitMs);
    EXPECT_LT(clock.NowMs(), kControllerWaitLimitMs + 2 * kControllerPollMs);
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (cmd30)"});
    EXPECT_EQ(window.notices[0].text,
              "VIDPID_XBOX (045e,02d1) did not appear within 30 s after cmd30: reconnect the "
              "adapter, then try again");
    EXPECT_TRUE(NoticeTraced(window.notices[0]));

    // Without the TARN adapter: its not-found notice, and no second one when the wait runs out.
    window.notices.clear();
    // The adapter in "app" mode stays on the bus, so the C0 wait still succeeds and the run gets
    // as far as the search for the TARN adapter.
    bus.Detach(tarn.model());
    wizard.OnTarnCmd30();
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (cmd30)"});
    EXPECT_EQ(window.notices[0].text, "TARN_UPGB_VIDPID (2f7b,1cf?) NOT FOUND");
}

TEST_F(AdapterTest, CommandsAfterAC0WaitStopWhenItFails) {
    SimMiraDevice adapter(bus, "app");
    adapter->ApplyFault("never-c0");
    wizard.OnQuitB();
    wizard.OnTarnCmd30();
    // A failed wait ends both handlers before anything is written. For OnTarnCmd30 that is also
    // before its own search: there is no TARN adapter here, yet no not-found notice appears.
    EXPECT_TRUE(adapter->commands.empty());
    EXPECT_EQ(NoticeTitles(), (std::vector<std::string>{"ERROR (wait C0)", "ERROR (wait C0)"}));
    // Each handler spends one full limit of its own, 10 s twice.
    EXPECT_EQ(clock.NowMs(), 2 * kWaitC0LimitMs);
}

}  // namespace
}  // namespace mira::test
