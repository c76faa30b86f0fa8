// The wizard's controller over the recording window and the simulated bus, on the virtual clock:
// the welcome-page polling, START, BACK, FINISH, and the timer's repaints.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/editions.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "firmware/catalogue.h"
#include "firmware/temp_files.h"
#include "loader/loader_packets.h"
#include "sim/sim_hid_bus.h"
#include "tests/fixture.h"
#include "tests/page_cases.h"
#include "updater/engineering_commands.h"
#include "updater/operation_guard.h"
#include "usb/device_ids.h"

namespace mira::test {
namespace {

// Drives the wizard through its public handlers with a simulated bus and a settled, empty
// catalogue. Tests plug devices in with Plug, move time with RunFor and read the results from the
// window's records and the log.
class ControllerTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        UseBus(&bus);
        window.onTimer = [this] { wizard.OnTimer(); };
        wizard.catalogue.Settle({});  // no server in these tests
        wizard.OnInitDialog();
        SettleFirmwareInHand();
    }

    // Lets the window's event loop run for ms of virtual time.
    void RunFor(uint64_t ms) {
        // The end is fixed once and time moves in steps of 10 ms with the messages pumped after
        // each, so timer ticks fall at their own moments instead of all at the end. A value that
        // isn't a multiple of 10 is rounded up: 25 runs for 30 ms.
        const uint64_t end = clock.NowMs() + ms;
        while (clock.NowMs() < end) {
            clock.Advance(10);
            window.PumpMessages();
        }
    }

    // Counts the paints of status s by their lines in the log. The colon before the number and the
    // closing tag after it keep statuses apart: 1 does not match the line of 19, nor 0 that of 20.
    // The log is cumulative, so callers compare with an earlier count where it matters.
    int Paints(int s) {
        const std::string line = "OnPaint(), STATUS_OF_PNG:" + std::to_string(s) + "</font>";
        const std::string log = LogText();
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }

    std::shared_ptr<SimGenericDevice> Plug(VidPid id) {
        return bus.Attach(std::make_shared<SimGenericDevice>(id.vid, id.pid));
    }

    SimHidBus bus{clock};
};

TEST_F(ControllerTest, StartAppearsWithinOneTickOfTheLoaderAndNeverBefore) {
    RunFor(3000);
    EXPECT_FALSE(window.mainButtonVisible);
    EXPECT_TRUE(window.timerRunning);
    EXPECT_EQ(wizard.sessions.loader.aCodeDevice, nullptr);

    auto loader = Plug(VIDPID_LDROM);
    // The tick count is taken after the plug. The loop gives up once two more ticks have passed,
    // so a START that does not appear fails the checks below instead of hanging the test.
    const int ticks = window.timerTicks;
    while (!window.mainButtonVisible && window.timerTicks <= ticks + 1) RunFor(10);
    EXPECT_TRUE(window.mainButtonVisible);
    EXPECT_EQ(window.timerTicks, ticks + 1);
    EXPECT_NE(wizard.sessions.loader.aCodeDevice, nullptr);
    EXPECT_FALSE(window.timerRunning);  // START now waits for the user
    EXPECT_EQ(wizard.page(), Page::Welcome());
    EXPECT_NE(LogText().find(" OpenDeviceUsb( 0416, a316) Success\r\n"), std::string::npos);
}

TEST_F(ControllerTest, StartWithNothingConnectedEndsOnTheFailurePageAndBackResumesPolling) {
    // The handler is called directly, although START is not on offer with no loader plugged in, to
    // reach the run's own check for a device.
    wizard.OnWizardButton();
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR (in findUsb)");
    EXPECT_EQ(window.notices[0].text, "VIDPID Uknow");
    EXPECT_EQ(wizard.page(), Page::Failed());
    EXPECT_EQ(Paints(-1), 1);
    EXPECT_TRUE(window.mainButtonVisible);

    // The timer is stopped by hand first, so finding it running after BACK proves that BACK itself
    // started it.
    window.StopTimer();
    wizard.OnWizardButton();  // BACK
    EXPECT_EQ(wizard.page(), Page::Welcome());
    EXPECT_FALSE(window.mainButtonVisible);
    EXPECT_TRUE(window.timerRunning);
    auto loader = Plug(VIDPID_LDROM);
    RunFor(400);
    EXPECT_TRUE(window.mainButtonVisible);
}

TEST_F(ControllerTest, ClicksAndClosesDuringAnUpdateChangeNothing) {
    const EngineeringCommand* bye = FindEngineeringCommand("bye");
    ASSERT_NE(bye, nullptr);
    // The test's own operation writes nothing: the line says a command runs.
    const std::string refused = " close refused: a command is talking to the adapter\r\n";
    // The log is not cleared between passes, so the number of refusal lines in it must equal this
    // running total: 23 statuses closed in 2 ways while an operation runs, 46 in the end.
    int refusals = 0;
    for (int s = -2; s <= 20; ++s) {
        for (bool running : {false, true}) {
            // Escape and the close box reach OnBye; the panel's bye runs it as a command.
            for (bool byCommand : {false, true}) {
                SCOPED_TRACE(std::to_string(s) + (running ? " running" : "") +
                             (byCommand ? " bye" : " close"));
                ShowPage(PageOfStatus(s));
                // An obeyed close in an earlier pass leaves this set, so each pass has to clear it
                // before its own check.
                window.dialogEnded = false;
                // The optional holds the scope only in the running passes. It is destroyed at the
                // end of each pass, so the next one starts with no operation of this test in
                // progress.
                std::optional<OperationScope> operation;
                if (running) operation.emplace(wizard.operationsRunning);
                // Only the updating pages, 0 to 19, are clicked. On the welcome (-2), failure (-1)
                // and complete (20) pages the button acts as START, BACK or FINISH and would
                // change what this test checks.
                if (s >= 0 && s <= 19) wizard.OnWizardButton();
                EXPECT_EQ(wizard.page(), PageOfStatus(s));
                EXPECT_TRUE(window.notices.empty());
                if (byCommand)
                    wizard.RunEngineeringCommand(*bye);
                else
                    wizard.OnBye();
                // Outside an operation a close is obeyed in -2, -1, 0 and 20.
                EXPECT_EQ(window.dialogEnded, !running && (s <= 0 || s == 20));
                if (running) ++refusals;
                size_t n = 0;
                const std::string log = LogText();
                for (size_t at = log.find(refused); at != std::string::npos;
                     at = log.find(refused, at + 1))
                    ++n;
                EXPECT_EQ(n, size_t(refusals)) << log.substr(log.rfind(" close") - 40);
            }
        }
    }
    // Still 1 after 46 refusals, so the value marks that a close was refused and does not count
    // how often.
    EXPECT_EQ(wizard.view.closeRefused, 1);
}

// A refused close says what runs: that the adapter is being written only while it is.
TEST_F(ControllerTest, ARefusedCloseSaysWhatRuns) {
    const struct {
        UpdateStage stage;
        const char* line;
    } cases[] = {
        {UpdateStage::Writing, " close refused: the adapter is being written\r\n"},
        {UpdateStage::Checking, " close refused: the adapter is being written\r\n"},
        {UpdateStage::Restarting, " close refused: the adapter is restarting\r\n"},
        {UpdateStage::EnteringLoader,
         " close refused: the adapter is switching to its update mode\r\n"},
        {UpdateStage::Downloading, " close refused: the firmware is being downloaded\r\n"},
        {UpdateStage::Idle, " close refused: a command is talking to the adapter\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ShowPage(Page::Updating(5));
        OperationScope operation(wizard.operationsRunning);
        // The stage reported here is what picks the wording of the refusal. Idle names no stage of
        // an update, so it gets the general line about a command.
        ctx.progress.Report(c.stage, 10);
        // Earlier cases have left their refusals in the log, and two of them share the same line.
        // Only what is added after this point belongs to the current case.
        const size_t before = LogText().size();
        wizard.OnBye();
        const std::string added = LogText().substr(before);
        EXPECT_NE(added.find(c.line), std::string::npos) << added;
        // The second search starts one character past the first hit, so npos here means that
        // exactly one refusal was written for one close.
        EXPECT_EQ(added.find("close refused", added.find("close refused") + 1), std::string::npos)
            << added;
        EXPECT_FALSE(window.dialogEnded);
    }
}

TEST_F(ControllerTest, TheTimerRepaintsOncePerStateChange) {
    ShowPage(Page::Updating(0));  // lastPaintedState starts at 0: the run paints this page itself
    RunFor(1000);
    EXPECT_EQ(Paints(0), 0);
    ShowPage(Page::Updating(19));
    RunFor(1000);
    ShowPage(Page::Complete());
    RunFor(1000);
    EXPECT_EQ(Paints(19), 1);
    EXPECT_EQ(Paints(20), 1);
    // One for each of the two repaints, statuses 19 and 20. The page with status 0 adds nothing,
    // as the timer did not repaint it.
    EXPECT_EQ(window.foregroundCount, 2);
}

TEST_F(ControllerTest, EachTickPutsTheLogOnTheDisk) {
    // Logged with a bare line feed but expected in the file with a carriage return before it, so
    // the trace converts line ends on the way.
    ctx.trace.Log(" a line nobody flushed\n");
    RunFor(400);
    // Read through another handle, without flushing ours: a killed program leaves this much.
    EXPECT_NE(ReadFile(workDir / "log.htm").find(" a line nobody flushed\r\n"), std::string::npos);
}

TEST_F(ControllerTest, TheLogIsOnTheDiskWhileStartWaits) {
    auto loader = Plug(VIDPID_LDROM);
    RunFor(400);
    ASSERT_TRUE(window.mainButtonVisible);
    ASSERT_FALSE(window.timerRunning);  // no tick flushes the log from here on
    // Read through another handle, without flushing ours.
    EXPECT_NE(ReadFile(workDir / "log.htm").find(" OpenDeviceUsb( 0416, a316) Success\r\n"),
              std::string::npos);
}

TEST_F(ControllerTest, ControllerSeenRepaintsOnceUntilTheLoaderIsFoundAgain) {
    // The log already holds whatever SetUp painted, so the checks below count from this number.
    const int before = Paints(-2);
    auto pad = Plug({0x045E, 0x028E});
    RunFor(3000);
    EXPECT_EQ(Paints(-2), before + 1);
    EXPECT_NE(LogText().find("<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>"),
              std::string::npos);
    EXPECT_EQ(pad->openHandles(), 0);  // a presence test only

    auto loader = Plug(VIDPID_LDROM);
    RunFor(
        400);  // found: one paint for the loader; controllerSeen cleared, so one more for the pad
    EXPECT_EQ(Paints(-2), before + 3);
    ShowPage(Page::Failed());
    wizard.OnWizardButton();  // BACK: a paint, and the polling resumes
    // The loader goes before any further tick can find it again. The pad is still plugged in and
    // already counted as seen, so 3 seconds of polling add nothing to BACK's own paint: 3 + 1 = 4.
    // The failure page is logged as -1 and does not count here.
    bus.Detach(*loader);
    RunFor(3000);
    EXPECT_EQ(Paints(-2), before + 4);
}

TEST_F(ControllerTest, FinishDeletesTemporaryFilesAndEnds) {
    ShowPage(Page::Complete());
    WriteOwnFile("tmp.hex", "x");
    wizard.OnWizardButton();
    EXPECT_FALSE(std::filesystem::exists("tmp.hex"));
    EXPECT_TRUE(window.dialogEnded);
    EXPECT_TRUE(window.openedPrograms.empty());

    // FINISH is pressed again on the same page with the edition switched. The dialog has already
    // ended by now, so only the program opened from exePath tells the two cases apart.
    wizard.editions.editionMp = 1;
    wizard.editions.exePath = "/opt/x_MP/mira-updater";
    wizard.OnWizardButton();
    ASSERT_EQ(window.openedPrograms.size(), 1u);
    EXPECT_EQ(window.openedPrograms[0], "/opt/x_MP/mira-updater");
}

TEST_F(ControllerTest, NoSecondOperationWhileOneRuns) {
    // Held to the end of the test, so every call below meets an operation that is already running.
    OperationScope running(wizard.operationsRunning);
    const EngineeringCommand* syncPackno = FindEngineeringCommand("sync-packno");
    ASSERT_NE(syncPackno, nullptr);
    EXPECT_FALSE(wizard.RunEngineeringCommand(*syncPackno));
    EXPECT_NE(LogText().find(" \"CMD_SYNC_PACKNO\" refused: another command is running\r\n"),
              std::string::npos);
    wizard.OnWizardButton();  // START on the welcome page: refused as well
    EXPECT_EQ(wizard.page(), Page::Welcome());
    // Commands that touch no device still work.
    EXPECT_TRUE(wizard.RunEngineeringCommand(*FindEngineeringCommand(4)));
    EXPECT_EQ(window.notices.size(), 1u);
}

TEST(EngineeringPanel, EighteenCommandsWithTheirCaptions) {
    const char* captions[] = {"S t a r t  B",
                              "bye",
                              "U P D A T E  B",
                              "Install Quarn Driver",
                              "d e v i c e  I N F O",
                              "Uninstall Quarn Driver",
                              "U  P D A T E    A L L",
                              "S t a r t  A",
                              "Quit B (42 20",
                              "Quit A (41 20",
                              "CMD_GET_VERSION",
                              "U P D A T E  A",
                              "TARN (cmd30",
                              "TARN (quit 42 20",
                              "TARN (RunApRom",
                              "TARN (Quit 41",
                              "ASK MODE",
                              "CMD_SYNC_PACKNO"};
    ASSERT_EQ(EngineeringCommands().size(), 18u);
    // Control numbers run from 1 to 18 while the captions are indexed from 0, so the order of the
    // array above is part of what is checked.
    for (int control = 1; control <= 18; ++control) {
        const EngineeringCommand* c = FindEngineeringCommand(control);
        ASSERT_NE(c, nullptr) << control;
        EXPECT_STREQ(c->caption, captions[control - 1]);
        // The pointers are compared, so number and name must lead to the same entry. If two
        // commands shared a name, the lookup would return one of them and the check would fail for
        // the other.
        EXPECT_EQ(FindEngineeringCommand(c->name), c);
    }
}

}  // namespace
}  // namespace mira::test
