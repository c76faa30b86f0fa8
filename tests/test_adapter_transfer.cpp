// The adapter's own firmware transfer, UpdateB, against the simulated adapter.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapter/adapter_reports.h"
#include "adapter/adapter_session.h"
#include "adapter/adapter_transfer.h"
#include "firmware/builtin_hex.h"
#include "firmware/fw_source.h"
#include "firmware/hex_image.h"
#include "sim/sim_mira_device.h"
#include "tests/adapter_fixture.h"
#include "tests/page_cases.h"
#include "usb/open_device.h"

namespace mira::test {
namespace {

// ---- UpdateB ----

// One 16-byte record between an address line and the end of the file.
constexpr char kOneRecord[] =
    ":020000040000FA\n:10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\n";

// Fixture for tests that call SendHexTextB directly. That method expects an open handle in
// adapterDevice and does not search for the adapter itself, so OpenAdapter has to run first.
class UpdateBTest : public AdapterTest {
  protected:
    // The adapter open in adapterDevice, as UpdateB leaves it before the packages.
    SimMiraModel& OpenAdapter(SimHidBus& onBus) {
        device = std::make_unique<SimMiraDevice>(onBus, "app");
        SearchInto(ctx, wizard.sessions.adapter.adapterDevice, VIDPID_MIRA);
        // The search writes to the trace as well. Tests compare the trace whole or count its
        // lines, so it starts empty after the handle is open.
        gAdapterTrace.clear();
        return device->model();
    }
    // Owns the simulated adapter behind the reference that OpenAdapter returns. The next call of
    // OpenAdapter replaces it, so a reference from an earlier call must not be used after that.
    std::unique_ptr<SimMiraDevice> device;
};

TEST_F(UpdateBTest, OnePackageTracedFromTheTextToTheBurn) {
    SimMiraModel& adapter = OpenAdapter(bus);
    // The address record and the end record produce no package, so the text yields one package,
    // the C4 wait, burnB and the D0 wait, in that order.
    EXPECT_EQ(wizard.SendHexTextB(kOneRecord), 1);
    EXPECT_EQ(gAdapterTrace,
              "(txt) @0000, 0001020304 ...\n(txt to int) 0001020304 ...\n"
              " Run_WriteFileB() returned OK\n"
              "01 02 12 00 00 00 01 02 03 04  ... ReadFile() OK, return 64 bytes\n\n"
              "\n<h1>transfered B code, Done</h1>\n"
              " MIRA wait C4, TARN wait C4 too\n"
              "(Status) bit7_ 11000100 _bit0\n"
              " Sended 5 3 1 42 (burn B), done.\n"
              " MIRA wait d0, TARN also wait d0\n"
              "(Status) bit7_ 11001000 _bit0\n"
              "(Status) bit7_ 11001000 _bit0\n"
              "(Status) bit7_ 11010000 _bit0\n");
    // Two reports in total: the package and burnB. The C4 and D0 waits only read.
    ASSERT_EQ(adapter.commands.size(), 2u);
    // Address 0000 and the data 00 to 0F. The data sums to 78 and the head 05 02 12 to 19, so the
    // report ends its used part with 91 00.
    EXPECT_EQ(adapter.commands[0],
              Report32({0x05, 0x02, 0x12, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                        0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x91, 0x00}));
    EXPECT_EQ(adapter.commands[1], kBurnBReport);
    EXPECT_TRUE(window.notices.empty());
}

TEST_F(UpdateBTest, TheBuiltInImageArrivesWholeAndTheCompletePageFollows) {
    SimMiraDevice adapter(bus, "app");
    // The catalogue offers v2.31; UPDATE B writes the image built into the program.
    CatalogueResult found;
    // A version on offer that differs from the built-in image makes a mix-up visible: if a page
    // named the offered version, the text "v2.31" would show in the checks below.
    found.version = "v2.31";
    wizard.catalogue.Settle(found);
    // Drops what earlier pages drew, so the loop below sees only drawing that happened during and
    // after OnUpdateB.
    window.canvasRec.ops.clear();
    wizard.OnUpdateB();
    EXPECT_EQ(wizard.page(), Page::Complete());
    bool namesTheBuiltIn = false;
    for (const DrawOp& op : window.canvasRec.ops) {
        EXPECT_EQ(op.what.find("v2.31"), std::string::npos) << op.what;
        // Searching for the absence of "v2.31" would also pass on an empty page; this flag demands
        // that the right sentence was really drawn.
        namesTheBuiltIn |= op.what == "The built-in image is on the adapter now.";
    }
    EXPECT_TRUE(namesTheBuiltIn);
    EXPECT_EQ(wizard.PageDescription().find("v2.31"), std::string::npos);
    EXPECT_NE(gAdapterTrace.find("OnPaint(), STATUS_OF_PNG:20"), std::string::npos);
    EXPECT_TRUE(window.notices.empty());

    // Cross-check with the loader path's reader: package k carries image bytes 16k to 16k + 15
    // at address 16k.
    HexImage image;
    // A second, separate reader of the same image gives the expected bytes, so an error in how
    // SendHexTextB cuts up the text cannot hide in the expectation.
    ASSERT_TRUE(ReadHexImage(ctx, kFwSourceRc, kUpdateBHexIdDefault, image));
    const auto& packages = adapter->packages;
    // Holds only if the image has no gaps and its length is a multiple of 16, and if no package
    // was written twice.
    ASSERT_EQ(packages.size() * 16, image.bytes.size());
    for (size_t k = 0; k < packages.size(); ++k) {
        const Bytes& p = packages[k];
        // The address is stored low byte first, and the shift binds tighter than the or. Package
        // 16 belongs at 0100, so p[3] is 00 and p[4] is 01. A skipped or repeated package would
        // move the addresses behind it out of step with k.
        ASSERT_EQ(p[3] | p[4] << 8, static_cast<int>(16 * k)) << k;
        ASSERT_TRUE(std::equal(p.begin() + 5, p.begin() + 21, image.bytes.begin() + 16 * k)) << k;
    }
    EXPECT_EQ(adapter->burnCount(), 1);
    // A checksum retry would write the same package again and upset the count and the addresses
    // checked above.
    EXPECT_EQ(CountOf(gAdapterTrace, " CheckSum Fail!"), 0);
}

TEST_F(UpdateBTest, ProgressFollowsThePackageCounter) {
    // With uiActive set the progress shows as the number of the page picture, otherwise as the
    // position of the progress bar. One table column serves both.
    struct Case {
        int uiActive;
        std::map<size_t, int> afterPackage;  // package k written: STATUS_OF_PNG or the bar
    };
    // The values fit (k + 1) / 25, held at 19, for the picture and (k + 1) / 5, held at 100, for
    // the bar. Package 473 gives 474 / 25 = 18 and package 474 gives 475 / 25 = 19; for the bar
    // 475 / 5 = 95, and 499 reaches 100. Both reach their end long before the last packages, so
    // 1758 checks that they stay there.
    const Case cases[] = {
        {1, {{23, 0}, {24, 1}, {473, 18}, {474, 19}, {1758, 19}}},
        {0, {{4, 1}, {24, 5}, {474, 95}, {499, 100}, {1758, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiActive);
        SimHidBus caseBus(clock);
        UseBus(&caseBus);
        SimMiraModel& adapter = OpenAdapter(caseBus);
        ctx.notices.uiActive = c.uiActive;
        // Starts each case from the first picture; the transfer moves the page on from here.
        ShowPage(Page::Updating(0));
        // The transfer pumps messages after every write: a timer of period 0 ticks at every pump.
        std::map<size_t, int> seen;
        // Several ticks can fall between two packages. Each overwrites the last, so seen keeps the
        // final value shown before the next package was written.
        window.onTimer = [&] {
            seen[adapter.packages.size()] =
                c.uiActive ? StatusOfPng(wizard.page()) : window.progressPosition;
        };
        window.StartTimer(0);
        const char* text;
        size_t length;
        // The real image is needed because the one-record text has far too few packages to move
        // the display.
        ASSERT_TRUE(LoadBuiltInHex(ctx, kUpdateBHexIdDefault, text, length));
        EXPECT_EQ(wizard.SendHexTextB(std::string_view(text, length)), 1);
        for (const auto& [k, shown] : c.afterPackage) EXPECT_EQ(seen[k], shown) << k;
        // The bar belongs to the display without uiActive and must stay hidden otherwise.
        EXPECT_EQ(window.progressVisible, c.uiActive == 0);
        // The callback refers to adapter, c and seen, which end with this pass, so the timer has
        // to stop before they do.
        window.StopTimer();
        wizard.sessions.adapter.adapterDevice.reset();
    }
    UseBus(&bus);
}

TEST_F(UpdateBTest, RepeatedWritesOfOnePackage) {
    struct Case {
        const char* name;
        // The first number is the package and the second how many writes of it are spoilt, 0
        // meaning every one. Then come the number of other reports sent in between, a flag for
        // leaving out the echo after them, and the kind of echo.
        SimEchoFault fault;
        int result;
        int writes;       // of the one package
        int others;       // reports read that were no package reply
        int lostLimits;   // "LOST STATUS over limit" lines
        int sumFailures;  // "CheckSum Fail!" lines
        const char* notice;
    };
    using E = SimEchoFault;
    // A package may be written eleven times: once and ten times more. Two things cause a repeat:
    // more than 100 reports that are no package reply, or an echo with a wrong sum. 100 reports
    // are still tolerated, the 101st gives the write up; eleven such rounds read 11 * 101 = 1111
    // reports. An echo with other bytes but the right sum is accepted, since the sum is what is
    // compared.
    const Case cases[] = {
        {"100 other reports, then the echo",
         {1, 1, 100, false, E::Normal},
         1,
         1,
         100,
         0,
         0,
         nullptr},
        {"lost-status limit once", {1, 1, 101, true, E::Normal}, 1, 2, 101, 1, 0, nullptr},
        {"lost-status limit eleven times",
         {1, 11, 101, true, E::Normal},
         0,
         11,
         1111,
         11,
         0,
         "Too many lost-Status (when ckSum)"},
        {"other bytes, same sum", {1, 0, 0, false, E::SameSumOtherBytes}, 1, 1, 0, 0, 0, nullptr},
        {"wrong sum once", {1, 1, 0, false, E::WrongSum}, 1, 2, 0, 0, 1, nullptr},
        {"wrong sum ten times", {1, 10, 0, false, E::WrongSum}, 1, 11, 0, 0, 10, nullptr},
        {"wrong sum every time",
         {1, 0, 0, false, E::WrongSum},
         0,
         11,
         0,
         0,
         11,
         "the adapter echoed package 1 with a wrong checksum 11 times: reconnect the adapter, "
         "then try the update again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimHidBus caseBus(clock);
        UseBus(&caseBus);
        SimMiraModel& adapter = OpenAdapter(caseBus);
        adapter.echoFaults = {c.fault};
        window.notices.clear();
        // Starting on the updating page means that a failed page at the end was put there by this
        // run.
        ShowPage(Page::Updating(0));

        EXPECT_EQ(wizard.SendHexTextB(kOneRecord), c.result);
        EXPECT_EQ(static_cast<int>(adapter.packages.size()), c.writes);
        // A repeat sends the identical report: neither the address nor the data moves on until the
        // package is accepted.
        for (const Bytes& p : adapter.packages) EXPECT_EQ(p, adapter.packages[0]);
        EXPECT_EQ(CountOf(gAdapterTrace,
                          " Readfile() returned OK, but it's not status, retry until "
                          "01 02 12 ...\n"),
                  c.others);
        EXPECT_EQ(CountOf(gAdapterTrace, "LOST STATUS over limit (>100), retry ...\n"),
                  c.lostLimits);
        EXPECT_EQ(CountOf(gAdapterTrace, " CheckSum Fail! try again ...\n"), c.sumFailures);
        // One line for each package write, repeats included. burnB has a trace line of its own and
        // is not counted here.
        EXPECT_EQ(CountOf(gAdapterTrace, " Run_WriteFileB() returned OK\n"), c.writes);
        if (c.notice) {
            ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
            EXPECT_EQ(window.notices[0].text, c.notice);
            EXPECT_EQ(wizard.page(), Page::Failed());
            // A package that was given up must keep burnB from being sent, or the adapter would
            // burn an incomplete image.
            EXPECT_EQ(adapter.burnCount(), 0);
        } else {
            EXPECT_TRUE(window.notices.empty());
            EXPECT_EQ(adapter.burnCount(), 1);
        }
        wizard.sessions.adapter.adapterDevice.reset();
    }
    UseBus(&bus);
}

// Two different endings of the D0 wait share this text: too many reports without D0, and no report
// until the time limit. It asks the user to leave the adapter plugged in because it may still be
// burning.
constexpr char kD0RanOut[] =
    "the adapter did not report the firmware burnt (status D0) within 155 s: leave it plugged in "
    "for another minute, then reconnect it and try the update again";

TEST_F(UpdateBTest, D0CountsOnlyInTheFirst301Reports) {
    // The two sides of the limit: D0 in report 301 still counts, in report 302 it comes too late
    // although it is read.
    for (int d0In : {301, 302}) {
        SCOPED_TRACE(d0In);
        SimHidBus caseBus(clock);
        UseBus(&caseBus);
        SimMiraModel& adapter = OpenAdapter(caseBus);
        // Sets which status report after burnB is the first to carry D0.
        adapter.d0InReport = d0In;
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(wizard.SendHexTextB(kOneRecord), d0In == 301 ? 1 : 0);
        // 301 reports are each followed by 500 ms; the 302nd ends the run at once.
        EXPECT_GE(clock.NowMs() - start, 301 * kD0PauseMs);
        // 301 pauses of 500 ms are 150.5 s, which stays under the 155 s time limit. The run
        // therefore ends through the count of reports here, not through the clock.
        EXPECT_LT(clock.NowMs() - start, 301 * kD0PauseMs + 1000);
        // With 302 the last report was taken from the adapter as well, so the limit is checked
        // after the read.
        EXPECT_EQ(adapter.statusReportsSinceBurn(), d0In);
        EXPECT_EQ(CountOf(gAdapterTrace, " Too many lost status happend when waiting 0xd0\n"),
                  d0In == 301 ? 0 : 1);
        if (d0In == 301) {
            EXPECT_TRUE(window.notices.empty());
        } else {
            // The wait that ran out is said, in the log as well.
            ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
            EXPECT_EQ(window.notices[0].text, kD0RanOut);
            // The user sees the notice and the log gets the same text, exactly once.
            EXPECT_EQ(CountOf(gAdapterTrace, std::string(" ERROR (UpdateB): ") + kD0RanOut + "\n"),
                      1);
            window.notices.clear();
        }
        wizard.sessions.adapter.adapterDevice.reset();
    }
    UseBus(&bus);
}

TEST_F(UpdateBTest, EveryFailureEndsTheRunWithItsNotice) {
    struct Case {
        const char* name;
        std::function<void(SimMiraModel&)> fault;
        const char* text;
        // How often burnB must have started a burn: 0 for a failure up to the C4 wait, 1 for a
        // failure after it.
        int burns;
        uint64_t atLeastMs;   // how long the run took at least
        bool traced = false;  // the notice text is traced too
    };
    // The read numbers follow the trace of the one-package run: read 1 is the package reply, read
    // 2 the C4 status, and reads 3 to 5 are C8, C8 and D0. Failing read 1, 2 or 4 therefore hits
    // the reply, the C4 wait and the D0 wait. If the order of reads changes, these numbers have to
    // change with it.
    const Case cases[] = {
        {"the package write fails",
         [](SimMiraModel& a) {
             a.AddFault({SimFaultKind::FailWrite, 1});
         },
         "WriteFileB = fail (Err:0x5)", 0, 0, true},
        {"the reply read fails",
         [](SimMiraModel& a) {
             a.AddFault({SimFaultKind::FailRead, 1});
         },
         "Readfile = fail , getLastError()=0x5", 0, 0, true},
        {"01 01 03 in the C4 wait", [](SimMiraModel& a) { a.ApplyFault("not-ready"); },
         "STATUS = NOT READY", 0, 0},
        {"a failed read in the C4 wait",
         [](SimMiraModel& a) {
             a.AddFault({SimFaultKind::FailRead, 2});
         },
         "STATUS = NOT READY", 0, 0},
        {"no C4", [](SimMiraModel& a) { a.ApplyFault("no-c4"); },
         "the adapter did not report ready to burn (status C4) within 30 s after the last "
         "package: reconnect it, then try the update again",
         0, kC4WaitLimitMs, true},
        {"01 01 03 in the D0 wait", [](SimMiraModel& a) { a.notReadyWhileBurning = true; },
         "CheckStatus()", 1, 0},
        {"a failed read in the D0 wait",
         [](SimMiraModel& a) {
             a.AddFault({SimFaultKind::FailRead, 4});
         },
         "CheckStatus()", 1, 0},
        // A silent adapter may be burning: waited for, never told to be reconnected early.
        {"silence in the D0 wait", [](SimMiraModel& a) { a.ApplyFault("hang-burning"); }, kD0RanOut,
         1, kD0WaitLimitMs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimHidBus caseBus(clock);
        UseBus(&caseBus);
        SimMiraModel& adapter = OpenAdapter(caseBus);
        // The fault is set once the adapter is open, so it strikes during the transfer and not in
        // the search.
        c.fault(adapter);
        window.notices.clear();
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(wizard.SendHexTextB(kOneRecord), 0);
        ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
        EXPECT_EQ(window.notices[0].text, c.text);
        EXPECT_EQ(adapter.burnCount(), c.burns);
        EXPECT_GE(clock.NowMs() - start, c.atLeastMs);
        // Bounds the run from above: failures with atLeastMs 0 must end within a second and not
        // sit out a limit, and the two timeouts must not overrun theirs by more.
        EXPECT_LT(clock.NowMs() - start, c.atLeastMs + 1000);
        // Compared in both directions: a text marked as not traced must be absent from the trace
        // as well.
        EXPECT_EQ(gAdapterTrace.find(c.text) != std::string::npos, c.traced);
        wizard.sessions.adapter.adapterDevice.reset();
    }
    UseBus(&bus);
}

// An adapter that answers kOneRecord's package only at its answeredWrite-th write (never for 0),
// then reports C4, and D0 after burnB.
class ForgetfulAdapter : public SimDevice {
  public:
    explicit ForgetfulAdapter(int answeredWrite)
        : SimDevice(0x2F7B, 0x0EF1), answeredWrite_(answeredWrite) {}
    // Holds the reports in the order they arrived, burnB included; its size is also the number of
    // the current write.
    std::vector<Bytes> written;

  protected:
    void OnOutputReport(const uint8_t* report, size_t len) override {
        written.emplace_back(report, report + len);
        // Tested first because burnB is counted in written too and must get its D0 rather than be
        // taken for another package write.
        if (written.back() == kBurnBReport) {
            QueueInput(StatusReport(0xD0), 2);
        } else if (static_cast<int>(written.size()) == answeredWrite_) {
            // Bytes 3 and 4 stay zero because the record's address is 0000; the data 00 to 0F goes
            // to bytes 5 to 20.
            Bytes echo(64, 0);  // 01 02 12 and the package's bytes 3 to 20
            echo[0] = 0x01;
            echo[1] = 0x02;
            echo[2] = 0x12;
            for (int i = 0; i < 16; ++i) echo[5 + i] = static_cast<uint8_t>(i);
            QueueInput(echo, 2);
            // C4 is queued behind the echo, so the reply is read first and the C4 wait finds its
            // status afterwards. Any other write queues nothing, and the sender runs into its
            // reply limit.
            QueueInput(StatusReport(0xC4), 100);
        }
    }

  private:
    int answeredWrite_;
};

// A package reply that does not come is a lost status: the package is written again, at most
// ten more times.
TEST_F(UpdateBTest, APackageWithoutAnswerIsWrittenAgain) {
    // 2 needs a single repeat, 11 is answered at the last write allowed, and 0 uses up the eleven
    // writes in vain.
    for (int answeredWrite : {2, 11, 0}) {  // 0: none is answered
        SCOPED_TRACE(answeredWrite);
        SimHidBus caseBus(clock);
        UseBus(&caseBus);
        auto adapter = caseBus.Attach(std::make_shared<ForgetfulAdapter>(answeredWrite));
        SearchInto(ctx, wizard.sessions.adapter.adapterDevice, VIDPID_MIRA);
        gAdapterTrace.clear();
        window.notices.clear();
        ShowPage(Page::Updating(0));
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(wizard.SendHexTextB(kOneRecord), answeredWrite ? 1 : 0);
        const int writes = answeredWrite ? answeredWrite : 11;
        // The answered write leaves no such line: with 11 there are ten lines, with 0 there are
        // eleven.
        EXPECT_EQ(CountOf(gAdapterTrace, " no answer to package 1 within 5 s, retry ...\n"),
                  writes - (answeredWrite ? 1 : 0));
        EXPECT_EQ(CountOf(gAdapterTrace, " Run_WriteFileB() returned OK\n"), writes);
        if (answeredWrite) {
            EXPECT_TRUE(window.notices.empty());
            // Once the package is accepted the run goes on as usual, so the last report written is
            // burnB.
            EXPECT_EQ(adapter->written.back(), kBurnBReport);
        } else {
            // Eleven waits of 5 s, 55 s in all, with no extra pause between the writes.
            EXPECT_EQ(clock.NowMs() - start, 11 * kAdapterReplyLimitMs);
            ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
            EXPECT_EQ(window.notices[0].text, "Too many lost-Status (when ckSum)");
            EXPECT_EQ(
                CountOf(gAdapterTrace, " ERROR (UpdateB): Too many lost-Status (when ckSum)\n"), 1);
            // Eleven package writes and nothing behind them: burnB was not sent.
            EXPECT_EQ(adapter->written.size(), 11u);
            EXPECT_EQ(wizard.page(), Page::Failed());
        }
        wizard.sessions.adapter.adapterDevice.reset();
    }
    UseBus(&bus);
}

TEST_F(UpdateBTest, ATextWithoutPackageLinesGoesStraightToTheC4Wait) {
    auto adapter = Plug(VIDPID_MIRA);
    // C4 is ready before the run starts, since no package will be written that could bring it
    // about.
    adapter->Send(StatusReport(0xC4));
    // The reply answers the next report written. If a line of the text became a package, that
    // package would take the D0 and the run would not end as expected.
    adapter->ScriptReply(StatusReport(0xD0));  // to burnB
    SearchInto(ctx, wizard.sessions.adapter.adapterDevice, VIDPID_MIRA);
    // The end-of-file record, a 14-byte record with "\r" (40 characters), an address record.
    EXPECT_EQ(wizard.SendHexTextB(":00000001FF\n:0E0000000102030405060708090A0B0C0D0E2B\r\n"
                                  ":020000040000FA\n\n\n"),
              1);
    // burnB is the sole report. The 14-byte record holds data too, but its 40 characters fall
    // short of the 43 of a 16-byte record, and it is passed over without a notice.
    EXPECT_EQ(adapter->written, std::vector<Bytes>{kBurnBReport});
}

TEST_F(UpdateBTest, UpdateBWithoutAdapterOrFirmwareSendsNothing) {
    // Without an adapter UpdateB ends in its own search, before it touches the firmware.
    EXPECT_EQ(wizard.UpdateB(), 0);
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
    EXPECT_EQ(window.notices[0].text, "VIDPID (2f7b,1cf?) not found");

    SimMiraDevice adapter(bus, "app");
    // The adapter is present this time, so the missing image is the one thing that can stop the
    // run.
    wizard.sessions.updateBHexId = 0;  // no built-in image has that id
    window.notices.clear();
    // Starting from the welcome page shows that the updating page found at the end was set by
    // OnUpdateB.
    ShowPage(Page::Welcome());
    wizard.OnUpdateB();
    // Two notices in this order: a general one titled "ERROR", then the one of UpdateB, whose text
    // tells the user that the adapter is unchanged.
    EXPECT_EQ(NoticeTitles(), (std::vector<std::string>{"ERROR", "ERROR (UpdateB)"}));
    EXPECT_EQ(window.notices[1].text,
              "the built-in firmware 0 is missing: nothing was sent and the adapter keeps its "
              "firmware; choose an image with 16-byte records for UPDATE B");
    // The image is looked up before the first write, so not even a single command reaches the
    // adapter.
    EXPECT_TRUE(adapter->commands.empty());
    EXPECT_EQ(wizard.page(), Page::Updating(0));  // OnUpdateB paints nothing after a failure
}

}  // namespace
}  // namespace mira::test
