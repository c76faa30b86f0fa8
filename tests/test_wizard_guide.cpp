// The words that guide a user off the happy path: the update page's stages, the failure page's
// cause and next step, the welcome page's note when there is no firmware, the headless progress.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/progress_printer.h"
#include "base/file_open.h"
#include "base/notice.h"
#include "base/update_progress.h"
#include "firmware/catalogue.h"
#include "firmware/local_firmware.h"
#include "firmware/local_ftp.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "tests/fixture.h"
#include "tests/page_cases.h"
#include "updater/engineering_commands.h"
#include "updater/failure_advice.h"
#include "updater/page_renderer.h"
#include "updater/udev_rule.h"

namespace mira::test {
namespace {

// The texts drawn since the canvas was last cleared, line breaks read as blanks.
std::vector<std::string> Texts(const RecordingCanvas& c) {
    std::vector<std::string> out;
    for (const DrawOp& op : c.ops) {
        if (op.kind != DrawOp::Text) continue;
        out.push_back(op.what);
        // A sentence wrapped over several lines on the page becomes one line again, so tests can
        // look for whole phrases without knowing where they were broken. Only the copy is changed,
        // not the recorded operation.
        for (char& ch : out.back())
            if (ch == '\n') ch = ' ';
    }
    return out;
}

// True if one text contains the part. A phrase split over two separate draw operations is not
// found, because the texts are searched one by one.
bool Has(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// The whole wizard on the recording window: the demo catalogue, the simulated adapter.
class GuideTest : public CoreFixture {
  protected:
    // The bus, the FTP client and the server address have to be in place before OnInitDialog. That
    // call is left to StartWith or to the test itself, so a test can still change the catalogue or
    // the settings first.
    void SetUp() override {
        CoreFixture::SetUp();
        UseBus(&bus);
        UseFtp(&ftp);
        wizard.catalogue.SetServer(FileUrl(MIRA_SOURCE_DIR "/res/demo"));
        window.onTimer = [this] { wizard.OnTimer(); };
    }
    void TearDown() override {
        // The simulated adapter was built on the bus, so it is released while the bus and the
        // fixture are still whole. Left to the destructor, it would go only after the base class
        // had torn down its part.
        device.reset();
        CoreFixture::TearDown();
    }

    void RunFor(uint64_t ms) {
        const uint64_t end = clock.NowMs() + ms;
        while (clock.NowMs() < end) {
            clock.Advance(10);
            window.PumpMessages();
        }
    }

    // Starts the program, plugs the adapter in (mode "loader" or "app") and waits for START.
    SimMiraModel& StartWith(const std::string& mode) {
        // The dialog opens with nothing plugged in, so the adapter is found by the polling, as it
        // is when a user plugs it in later. Then 700 ms of virtual time pass for that. The
        // returned model belongs to device and is valid only as long as device is.
        wizard.OnInitDialog();
        device = std::make_unique<SimMiraDevice>(bus, mode);
        RunFor(700);
        return device->model();
    }

    // Declared before device, so it is destroyed after it: members go in reverse order and the
    // adapter refers to the bus.
    SimHidBus bus{clock};
    LocalFtpClientFactory ftp;
    std::unique_ptr<SimMiraDevice> device;
};

TEST_F(GuideTest, TheUpdatePageSaysEachStageAndHidesStart) {
    StartWith("loader");
    ASSERT_TRUE(window.mainButtonVisible);
    std::vector<int> percents;
    // Collected with |= at every progress change, so a single moment with the button visible is
    // enough to fail the check after the run.
    bool startShownWhileRunning = false;
    // The listener holds references to locals of this test, so no progress may be reported through
    // it once the test body has returned.
    ctx.progress.AddListener([&] {
        if (ctx.progress.Current().stage == UpdateStage::Writing)
            percents.push_back(ctx.progress.Current().percent);
        startShownWhileRunning |= window.mainButtonVisible;
    });
    // The welcome page's texts are dropped here, so everything found later was drawn by the run.
    // The operations then pile up until the end, which is why every stage can be looked for
    // afterwards in one go.
    window.canvasRec.ops.clear();
    wizard.OnWizardButton();
    RunFor(400);
    ASSERT_EQ(wizard.page(), Page::Complete());
    EXPECT_FALSE(startShownWhileRunning);
    EXPECT_TRUE(window.mainButtonVisible);  // FINISH
    // Every percentage once, in order, up to the whole image; the bar goes with it.
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    // Strictly rising values rule out a repeated percentage as well as a step back. Together with
    // the first being 0 and the last 100 this fixes the whole course.
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
    EXPECT_EQ(window.progressPosition, 100);
    const std::vector<std::string> texts = Texts(window.canvasRec);
    for (const char* stage :
         {"Writing firmware 0 %", "Writing firmware 45 %", "Writing firmware 100 %", "Checking",
          "Restarting the adapter (up to 30 s)"})
        EXPECT_TRUE(Has(texts, stage)) << stage;
    // The stage has to go back to Idle after the run, because the refusal of a close and the
    // progress shown are worded from it.
    EXPECT_EQ(ctx.progress.Current().stage, UpdateStage::Idle);
}

TEST_F(GuideTest, TheFailurePageSaysTheCauseTheNextStepAndWhereTheLogIs) {
    // The fault is set only after the loader has been found and START is due, so it strikes during
    // the update and not during the polling.
    StartWith("loader").ApplyFault("silent-loader");
    window.canvasRec.ops.clear();
    wizard.OnWizardButton();
    // No time is pumped between the click and this check: the handler returns only when the run
    // has ended, and the waits inside it use the virtual clock.
    ASSERT_EQ(wizard.page(), Page::Failed());
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_NE(window.notices[0].text.find("then press BACK and START"), std::string::npos);
    const std::vector<std::string> texts = Texts(window.canvasRec);
    EXPECT_TRUE(Has(texts, "The adapter stopped answering while the firmware was written."));
    EXPECT_TRUE(Has(texts, "plug it in again while holding its button, then press BACK and"));
    EXPECT_TRUE(Has(texts, "it can always be updated again"));
    EXPECT_TRUE(Has(texts, "log.htm"));
    EXPECT_FALSE(window.progressVisible);

    // BACK: the welcome page without the bar, and the next run's failure speaks for itself.
    wizard.OnWizardButton();
    EXPECT_EQ(wizard.page(), Page::Welcome());
    EXPECT_FALSE(window.progressVisible);
    // BACK clears the page but not the record of the last error, which can still be read by its
    // title.
    EXPECT_EQ(ctx.notices.LastError().title, "ERROR (UPDATEA)");
}

TEST_F(GuideTest, WithoutAServerTheWelcomePageSaysSoAndStartIsNotOffered) {
    // Replaces the demo server from SetUp. It has to come before StartWith, whose OnInitDialog is
    // where the catalogue is looked up.
    wizard.catalogue.SetServer("");
    wizard.sourceSettings.userSettingsPath = "/home/o/.config/mira-updater/mira-updater.conf";
    StartWith("loader");
    EXPECT_TRUE(window.notices.empty());  // no bare connection error
    // Where an owner gets the address, and how it is set.
    EXPECT_TRUE(Has(Texts(window.canvasRec),
                    "No firmware server is set (this build names none). The adapter's maker "
                    "gives its address: enter it with \"Firmware server\u2026\""));
    // The window points to its own button, while this list is worded for a terminal: it names the
    // options and the settings file, with the path set above put in as it stands.
    EXPECT_EQ(wizard.WelcomeWarnings()[0],
              "No firmware server is set (this build names none): get its address from the "
              "adapter's maker, then start with --server ADDRESS or put the line server=ADDRESS "
              "in the settings file /home/o/.config/mira-updater/mira-updater.conf; or give "
              "--firmware FILE");
    EXPECT_EQ(wizard.catalogue.Found().reach, CatalogueReach::NoServer);
    RunFor(2000);
    // The loader is plugged in and can be opened, so the lack of firmware alone holds START back.
    EXPECT_FALSE(window.mainButtonVisible);
    EXPECT_NE(LogText().find(" FetchFirmwareCatalog: no firmware server is set\r\n"),
              std::string::npos);
}

TEST_F(GuideTest, AnAdapterThisUserMayNotOpenIsNamedOnTheWelcomePageAndOnceInTheLog) {
    wizard.OnInitDialog();
    // StartWith is not used because it lets time pass at once. Access has to be denied before the
    // first poll, or the adapter would be opened and START offered.
    device = std::make_unique<SimMiraDevice>(bus, "loader");
    device->model().SetAccessDenied(true);
    // Cleared before the polling starts, so the count of the note further down covers every
    // repaint in these 3 seconds.
    window.canvasRec.ops.clear();
    RunFor(3000);
    EXPECT_FALSE(window.mainButtonVisible);
    const std::vector<std::string> texts = Texts(window.canvasRec);
#ifdef _WIN32
    const char* note = "The adapter was found but another program holds it";
    EXPECT_TRUE(Has(texts, "close the other program that uses it"));
    for (const std::string& t : texts) EXPECT_EQ(t.find("udev"), std::string::npos) << t;
    EXPECT_FALSE(window.pageActions.copyCommand);  // there is no command to copy
#else
    const char* note = "The adapter was found but this user may not open it";
    // The window shows the command itself, to be run as root, and copies it; a terminal gets
    // it on a line of its own.
    const std::string command = UdevRuleCommand(PathFromUtf8(wizard.editions.exePath));
    EXPECT_TRUE(Has(texts, "Run as root (su - or sudo -i), then replug it: " + command));
    EXPECT_EQ(command.find("sudo"), std::string::npos) << command;
    // The same trouble in its short form, which points to the README instead of giving the
    // command. The adapter's note is the last entry of the list.
    EXPECT_EQ(wizard.WelcomeWarnings(true).back(),
              "The adapter was found but this user may not open it: install the udev rule, see "
              "README");
    ASSERT_TRUE(window.pageActions.copyCommand);
    wizard.OnPageAction(PageAction::CopyCommand);
    // The clipboard gets the bare command, without the words about root that stand before it on
    // the page, so it can be pasted as it is.
    EXPECT_EQ(window.copiedTexts, std::vector<std::string>{command});
    EXPECT_NE(LogText().find(" Copy command: the command is on the clipboard"), std::string::npos);
    // No clipboard: said, and the page still shows the command.
    window.hasClipboard = false;
    wizard.OnPageAction(PageAction::CopyCommand);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "NOTICE (copy)");
#endif
    EXPECT_TRUE(Has(texts, note));
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(),
                      [note](const std::string& t) { return t.find(note) != std::string::npos; }),
        1);  // one repaint, not one per poll
    const std::string log = LogText();
    const std::string line = "may not be opened by this user (Permission denied, error 13)";
    ASSERT_NE(log.find(line), std::string::npos);
    // The first and the last place of the line in the log are the same, so 3 seconds of failed
    // polls logged it once.
    EXPECT_EQ(log.find(line), log.rfind(line));

    // The rule installed: the next poll opens it, START comes, the note goes.
    device->model().SetAccessDenied(false);
    // Nothing is plugged in again: the adapter that was refused before is tried anew by a later
    // poll and opens.
    RunFor(400);
    EXPECT_TRUE(window.mainButtonVisible);
    EXPECT_EQ(wizard.WelcomeNote(), "");
}

TEST_F(GuideTest, AnAdapterRunningItsFirmwareIsTakenIntoItsLoaderByStart) {
    StartWith("app");
    ASSERT_TRUE(window.mainButtonVisible);
    EXPECT_TRUE(Has(Texts(window.canvasRec),
                    "The adapter runs MIRA QXA210W v2.05: START switches it to its update mode"));
    // Starts as true, so false afterwards proves that WelcomeNote wrote to it: an adapter running
    // its firmware is a plain note, not a warning.
    bool warning = true;
    wizard.WelcomeNote(&warning);
    EXPECT_FALSE(warning);
    window.canvasRec.ops.clear();
    wizard.OnWizardButton();
    RunFor(400);
    EXPECT_EQ(wizard.page(), Page::Complete());
    EXPECT_TRUE(Has(Texts(window.canvasRec), "Switching the adapter to its update mode"));
    const std::string log = LogText();
    EXPECT_NE(log.find(" findUsbProduct(): MIRA Family"), std::string::npos);
    EXPECT_NE(log.find(" Sended StartA, wait VIDPID_LDROM"), std::string::npos);
    EXPECT_NE(log.find("<h1>Final-ckSum 0x0749 SUCCESS</h1>"), std::string::npos);
    EXPECT_EQ(device->model().mode(), "app");  // back in its application, new firmware
}

TEST_F(GuideTest, WhenTheLoaderDoesNotComeTheFailurePageSaysToHoldTheButton) {
    // The welcome page has already read the adapter by now. The fault is met when START asks it to
    // switch and the loader does not turn up in time.
    StartWith("app").ApplyFault("slow-loader");
    ASSERT_TRUE(window.mainButtonVisible);
    window.canvasRec.ops.clear();
    wizard.OnWizardButton();
    EXPECT_EQ(wizard.page(), Page::Failed());
    ASSERT_FALSE(window.notices.empty());
    EXPECT_EQ(window.notices.back().title, "ERROR (sa/LDROM not found)");
    const std::vector<std::string> texts = Texts(window.canvasRec);
    EXPECT_TRUE(Has(texts, "The adapter did not switch into its update mode."));
    EXPECT_TRUE(Has(texts, "plug it in again while holding its button"));
    // The run ended before the write command was ever logged, so the firmware in the adapter was
    // not touched.
    EXPECT_EQ(LogText().find("CMD_UPDATE_APROM"), std::string::npos);
}

// A fault of the simulated adapter and the run that meets it, with the cause its step gives.
struct FaultRun {
    // An empty string means that no fault is applied. The pointers are to string literals, so the
    // parameters can be copied freely by the test framework.
    const char* fault;
    const char* mode;     // the adapter as plugged in
    const char* command;  // "": START; else an engineering command by name
    FailureCause cause;
    bool failurePage;  // the run ends on the failure page
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, so it has
// to stay in the namespace of FaultRun. Without it a failing run would be shown as raw bytes.
void PrintTo(const FaultRun& r, std::ostream* os) {
    *os << (*r.fault ? r.fault : "no fault") << " " << r.mode << " "
        << (*r.command ? r.command : "START");
}

// GuideTest brings the wizard and the adapter, WithParamInterface brings GetParam. Each parameter
// gets a fresh fixture, so no fault carries over into the next run.
class FaultRunTest : public GuideTest, public ::testing::WithParamInterface<FaultRun> {};

// Each fault through START (loader and application) and through update-b: the cause the failing
// step gave is the one the failure page and the box speak from.
TEST_P(FaultRunTest, EndsWithTheCauseItsStepGave) {
    const FaultRun& c = GetParam();
    SimMiraModel& adapter = StartWith(c.mode);
    if (*c.fault) {
        // A name the model does not know makes ApplyFault return false and stops the test here, so
        // a misspelt fault can't pass as a run without one.
        ASSERT_TRUE(adapter.ApplyFault(c.fault));
    }
    if (*c.command) {
        // The command's own result is not checked. What counts is the cause recorded for the run,
        // since a command may fail and still leave the page as it was.
        wizard.RunEngineeringCommand(*FindEngineeringCommand(c.command));
    } else {
        ASSERT_TRUE(window.mainButtonVisible);
        wizard.OnWizardButton();
    }
    RunFor(400);
    // Compared as integers so that a failure prints two readable numbers: a scoped enum has no
    // output operator of its own.
    EXPECT_EQ(static_cast<int>(wizard.FailureCauseOfRun()), static_cast<int>(c.cause));
    // Checked in both directions: a run marked false must not end on the failure page, even where
    // its cause is not None, as with not-ready under update-b.
    EXPECT_EQ(wizard.page() == Page::Failed(), c.failurePage);
}

// The way in matters as much as the fault. With wrong-sums START on a running adapter ends without
// a cause, while update-b fails with Unknown; with never-c0 it is the reverse, START fails with
// UnexpectedStatus and update-b gets through.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultRunTest,
    ::testing::Values(
        FaultRun{"", "loader", "", FailureCause::None, false},
        FaultRun{"silent-loader", "loader", "", FailureCause::LoaderSilent, true},
        FaultRun{"wrong-final-sum", "loader", "", FailureCause::FinalSumMismatch, true},
        FaultRun{"slow-flash", "loader", "", FailureCause::None, false},
        FaultRun{"no-return", "loader", "", FailureCause::NoReturn, true},
        FaultRun{"slow-loader", "app", "", FailureCause::NoUpdateMode, true},
        FaultRun{"never-c0", "app", "", FailureCause::UnexpectedStatus, true},
        // The welcome page's question of what the adapter runs is its first read: the third is
        // the update's wait for the adapter's idle status, which fails the run.
        FaultRun{"read-error", "app", "", FailureCause::UnexpectedStatus, true},
        FaultRun{"wrong-sums", "app", "", FailureCause::None, false},
        FaultRun{"wrong-sums", "app", "update-b", FailureCause::Unknown, true},
        FaultRun{"same-sums", "app", "update-b", FailureCause::None, false},
        FaultRun{"noise", "app", "update-b", FailureCause::None, false},
        FaultRun{"lost-status", "app", "update-b", FailureCause::None, false},
        FaultRun{"not-ready", "app", "update-b", FailureCause::Unknown, false},
        FaultRun{"no-c4", "app", "update-b", FailureCause::Unknown, false},
        FaultRun{"no-d0", "app", "update-b", FailureCause::Unknown, false},
        FaultRun{"hang-burning", "app", "update-b", FailureCause::Unknown, false},
        FaultRun{"never-c0", "app", "update-b", FailureCause::None, false},
        FaultRun{"no-access", "loader", "ask-mode", FailureCause::AdapterGone, false}));

TEST_F(GuideTest, AFirmwareFileIsWrittenAndCheckedByItsOwnSum) {
    // Set before StartWith, so the file is in hand when the dialog opens. The demo server from
    // SetUp stays set, which makes the checks below show that the file is used in its place.
    wizard.catalogue.SetLocalFirmware(MIRA_SOURCE_DIR "/res/demo/mira_v231.hex");
    StartWith("loader");
    EXPECT_TRUE(Has(Texts(window.canvasRec), "Firmware file mira_v231.hex"));
    EXPECT_FALSE(Has(Texts(window.canvasRec), "The lastest version"));
    EXPECT_EQ(wizard.catalogue.Found().expectedSum,
              0x0749u);  // the file's own sum, no index asked
    // The index would have been stored under this name, so its absence shows that the catalogue
    // was not fetched.
    EXPECT_FALSE(std::filesystem::exists("upg.txt"));
    ASSERT_TRUE(window.mainButtonVisible);
    wizard.OnWizardButton();
    RunFor(400);
    EXPECT_EQ(wizard.page(), Page::Complete());
    EXPECT_NE(LogText().find("<h1>Final-ckSum 0x0749 SUCCESS</h1>"), std::string::npos);
}

TEST_F(GuideTest, AFirmwareFileWithoutFirmwareIsRefusedAndStartIsNotOffered) {
    // The refusal is about the content: the name ends in .hex like a real image, but the text
    // holds no records.
    WriteFile(workDir / "notes.hex", "this is not Intel HEX\n");
    wizard.catalogue.SetLocalFirmware((workDir / "notes.hex").string());
    StartWith("loader");
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR (firmware)");
    // The file is judged before anything is copied, so a refused one leaves no working image
    // behind for a later step to pick up.
    EXPECT_FALSE(std::filesystem::exists("tmp.hex"));
    EXPECT_EQ(ReadFile(workDir / "notes.hex"), "this is not Intel HEX\n");  // only read
    RunFor(1000);
    // The loader is plugged in and has been polled for a further second, so it is the unusable
    // file that keeps START away.
    EXPECT_FALSE(window.mainButtonVisible);
    EXPECT_TRUE(Has(Texts(window.canvasRec), "The firmware file notes.hex cannot be used"));
}

TEST(FailureAdvice, EachCauseGetsItsPlainWords) {
    // Each row pairs a cause with a notice text as a run would give it. Only parts of the advice
    // are compared, so the wording around them can change without touching this table.
    struct Case {
        FailureCause cause;
        const char* text;   // the notice's text
        const char* words;  // a part of the cause's words
        const char* next;   // a part of the next step
    } cases[] = {
        {FailureCause::AdapterGone, "VIDPID Uknow", "not there any more",
         "while holding its button"},
        {FailureCause::LoaderSilent, "no reply 0x0006 to packet 0x0005 within 5 s: ...",
         "stopped answering while the firmware was written", "BACK and START"},
        {FailureCause::PacketDamaged, "CHECKSUM FAIL", "reached the adapter damaged",
         "BACK and START"},
        {FailureCause::WriteFailed, "FAIL to WRITE", "could not be written to", "BACK and START"},
        {FailureCause::ImageUnfit,
         "The firmware image holds 20 bytes; the loader needs at least 48.",
         "not one this adapter can take", "Choose firmware…"},
        {FailureCause::DownloadSumMismatch,
         "The downloaded firmware is damaged or incomplete: expected checksum 0x0749, the image "
         "holds 0x0748 (19500 bytes). Nothing was written to the adapter.",
         "does not match its checksum", "download it again"},
        {FailureCause::DownloadDamaged, "The downloaded firmware tmp.hex is damaged: ...",
         "is damaged", "download it again"},
        {FailureCause::NoChecksum, "The firmware catalogue gave no checksum, so ...",
         "gave no checksum", "download it again"},
        {FailureCause::FinalSumMismatch, "Final-ckSum returned 074a (should be 0749) not match",
         "check of the written firmware", "plug it in again while holding its button"},
        {FailureCause::NoUpdateMode, "Program will restart since timeout.",
         "did not switch into its update mode", "while holding its button"},
        {FailureCause::NoReturn, "the adapter (2f7b,0ef1) did not come back", "did not come back",
         "without holding its button"},
        {FailureCause::LoaderLeft, "CMD_SYNC_PACKNO()  = Fail", "left its update mode",
         "BACK and START"},
        {FailureCause::UnexpectedStatus, "the adapter reported no status C0 within 30 s",
         "did not answer as expected", "while holding its button"},
        {FailureCause::FirmwareFileUnusable, "The firmware file x.hex holds no firmware",
         "cannot be used", "Choose another file"},
        {FailureCause::ServerUnreachable, "Connection refused",
         "No firmware server could be reached", "network"},
        {FailureCause::NoIndex, "fail to open index file", "no firmware list", "network"},
        {FailureCause::FirmwareMissing, "Fail to load \".\\tmp.hex\"", "could not be downloaded",
         "network"},
        {FailureCause::Unknown, "something else", "The update stopped: something else", "BACK"},
        {FailureCause::None, "", "did not finish", "BACK and START"},
    };
    for (const Case& c : cases) {
        // NotTried keeps the state of the catalogue out of the advice, so each row shows what the
        // cause alone leads to. The checks after the loop add the other states.
        const FailureAdvice a = AdviseOnFailure(c.cause, c.text, CatalogueReach::NotTried);
        EXPECT_NE(a.cause.find(c.words), std::string::npos) << c.text;
        EXPECT_NE(a.nextStep.find(c.next), std::string::npos) << c.text;
        // "Not broken, held in its update mode" only where the adapter was left there.
        const bool notInLoader =
            c.cause == FailureCause::NoUpdateMode || c.cause == FailureCause::NoReturn;
        EXPECT_EQ(a.leftInLoader, !notInLoader) << c.text;
    }
    // The window names its own actions, a terminal the options.
    EXPECT_EQ(AdviseOnFailure(FailureCause::FirmwareMissing, "", CatalogueReach::NoServer).nextStep,
              "Set a server with Firmware server…, or choose a file with Choose firmware….");
    // Left at its defaults the situation means the window, as the call above without one shows.
    // Only the medium is changed here, and the same cause then names options instead of buttons.
    AdviceSituation terminal;
    terminal.medium = Medium::Terminal;
    EXPECT_EQ(AdviseOnFailure(FailureCause::FirmwareMissing, "", CatalogueReach::NoServer, terminal)
                  .nextStep,
              "Start the updater with --server ADDRESS or --firmware FILE.");
    // The same cause as in the table, where it reads "could not be downloaded". With the server
    // known to be unreachable, that is named as the cause instead.
    EXPECT_EQ(AdviseOnFailure(FailureCause::FirmwareMissing, "", CatalogueReach::Unreachable).cause,
              "No firmware server could be reached.");
}

TEST(FailureAdvice, AnErrorBoxCarriesThePagesCauseAndNextStep) {
    // The flag says whether an engineering command ran. Only the end of the advice depends on it:
    // false leads back to BACK and START, true to running the command again, because a command is
    // not started from those buttons.
    EXPECT_EQ(AdviceUnderNotice(FailureCause::FinalSumMismatch, false, CatalogueReach::NotTried),
              "The adapter's check of the written firmware does not match. Unplug the adapter, "
              "plug it in again while holding its button, then press BACK and START.");
    EXPECT_EQ(AdviceUnderNotice(FailureCause::FinalSumMismatch, true, CatalogueReach::NotTried),
              "The adapter's check of the written firmware does not match. Unplug the adapter, "
              "plug it in again while holding its button, then run the command again.");
    // For this cause the page's advice does name BACK and START, as the table in the test above
    // shows, so the command form has to replace it and not just add to it.
    EXPECT_EQ(
        AdviceUnderNotice(FailureCause::LoaderLeft, true, CatalogueReach::NotTried).find("BACK"),
        std::string::npos);
    EXPECT_EQ(AdviceUnderNotice(FailureCause::DownloadDamaged, true, CatalogueReach::NotTried),
              "The downloaded firmware is damaged. Run the command again to download it again. "
              "Nothing was written to the adapter.");
    // A cause the advice only quotes, and the catalogue's own boxes, get nothing.
    for (const FailureCause quiet : {FailureCause::Unknown, FailureCause::None,
                                     FailureCause::ServerUnreachable, FailureCause::NoIndex})
        EXPECT_EQ(AdviceUnderNotice(quiet, false, CatalogueReach::NotTried), "")
            << static_cast<int>(quiet);
}

TEST(FailureAdvice, WrapBreaksAtBlanksOnly) {
    // With a width of 9, "one two" takes 7 and adding "three" would make 13. "three four" is 10
    // characters, one too many, so it breaks as well. The blank at a break is replaced by the line
    // feed.
    EXPECT_EQ(WrapText("one two three four", 9), "one two\nthree\nfour");
    // A word longer than the width stays whole on a line of its own: 21 characters here, although
    // only 5 are allowed.
    EXPECT_EQ(WrapText("averyveryverylongword x", 5), "averyveryverylongword\nx");
    EXPECT_EQ(WrapText("short", 30), "short");
}

// The printer's output as text.
std::string Printed(bool terminal, const std::vector<UpdateProgress>& steps) {
    // A temporary file rather than open_memstream, which Windows lacks.
    std::FILE* out = std::tmpfile();
    // Returned as text, so the caller's comparison fails with this message instead of the test
    // crashing on a null stream.
    if (!out) return "(no temporary file)";
    ProgressPrinter printer(out, terminal);
    // The printer is given the whole series in order, as it would get it from a listener. It has
    // to remember what it printed last to leave out the steps in between.
    for (const UpdateProgress& p : steps) printer.OnChange(p);
    printer.Finish("v2.31", 0x0749, true, 12345);
    // C requires a repositioning between writing and reading on the same stream, so this also
    // makes the printed text readable, not only places the start.
    std::rewind(out);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
    // The printer wrote to this stream without owning it, so it is closed here, which also deletes
    // the temporary file.
    std::fclose(out);
    return text;
}

TEST(ProgressPrinter, ALinePerStageAndTenthOrOneBarOnATerminal) {
    // Idle must leave no trace in the output: the expected text goes straight from the download to
    // the first percentage.
    std::vector<UpdateProgress> steps = {{UpdateStage::Downloading, 0}, {UpdateStage::Idle, 0}};
    // Steps of 3 rarely hit a full ten, so the printer has to round down: 12 is printed as 10 %,
    // 21 as 20 %, and 3, 6 and 9 print nothing after 0 %.
    for (int p = 0; p <= 100; p += 3) steps.push_back({UpdateStage::Writing, p});
    // The loop ends at 99, the last multiple of 3, so the full hundred has to be added for the
    // final line.
    steps.push_back({UpdateStage::Writing, 100});
    steps.push_back({UpdateStage::Checking, 0});
    steps.push_back({UpdateStage::Restarting, 0});
    // The closing line comes from Finish in Printed: 12345 ms is shown as 12.3 s.
    EXPECT_EQ(Printed(false, steps),
              "Downloading firmware\n"
              "Writing firmware 0 %\nWriting firmware 10 %\nWriting firmware 20 %\n"
              "Writing firmware 30 %\nWriting firmware 40 %\nWriting firmware 50 %\n"
              "Writing firmware 60 %\nWriting firmware 70 %\nWriting firmware 80 %\n"
              "Writing firmware 90 %\nWriting firmware 100 %\n"
              "Checking\nRestarting the adapter (up to 30 s)\n"
              "firmware v2.31, checksum 0x0749: done in 12.3 s\n");
    const std::string bar = Printed(true, steps);
    // The bar is 30 cells wide. At 51 % that makes 15.3, so 15 cells are filled and 15 stay blank.
    // The carriage return before it redraws the same line of the terminal.
    EXPECT_NE(bar.find("\rWriting firmware [###############               ]  51 %"),
              std::string::npos);
    // The bar's line is closed with a line feed before the next stage is printed, or "Checking"
    // would be written on the same line.
    EXPECT_NE(bar.find("] 100 %\nChecking\n"), std::string::npos);
    EXPECT_EQ(bar.find("Writing firmware 10 %"), std::string::npos);
}

// The closing line says what was in hand: a checksum of 0x0000 is none, not a sum to print.
TEST(ProgressPrinter, TheClosingLineNamesOnlyWhatWasInHand) {
    // The version and the sum are judged apart: a version without a sum is still named, and only
    // when the version is empty too does the line say that there was no firmware.
    const struct {
        const char* version;
        uint32_t sum;
        const char* line;
    } cases[] = {
        {"v2.31", 0x0749, "firmware v2.31, checksum 0x0749: failed in 1.2 s\n"},
        {"built-in image", 0,
         "firmware built-in image, no checksum was in hand: failed in 1.2 s\n"},
        {"", 0, "no firmware was in hand: failed in 1.2 s\n"},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_TRUE(out);
        // No progress is reported first, so the closing line has to stand without any stage before
        // it. The false makes it "failed", and 1234 ms becomes 1.2 s.
        ProgressPrinter(out, false).Finish(c.version, c.sum, false, 1234);
        std::rewind(out);
        char text[128] = {};
        // The string is built from the count that fread returns, so it holds just what was printed
        // and an extra line would show as a difference. Up to 127 bytes are read, well above the
        // longest line expected.
        EXPECT_EQ(std::string(text, std::fread(text, 1, sizeof text - 1, out)), c.line);
        std::fclose(out);
    }
}

}  // namespace
}  // namespace mira::test
