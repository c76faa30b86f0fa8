// The firmware source a person sets without a command line (the settings files, the window's
// actions), and the welcome page that offers START only when the update can succeed.
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/stop_request.h"
#include "base/update_progress.h"
#include "firmware/local_ftp.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "tests/fixture.h"
#include "updater/engineering_commands.h"
#include "updater/page_renderer.h"
#include "updater/settings_file.h"
#include "updater/welcome_source.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

TEST(SettingsFile, GoodLinesAreTakenAndEachMalformedLineIsNamedWithItsFileAndLine) {
    const SettingsFile s = ParseSettings(
        "# a comment\n"
        "; another\n"
        "\n"
        "  server = fw.example.org:2121  \r\n"
        "colour=blue\n"
        "just words\n"
        "server=bad host!\n"
        "firmware=\n",
        "/etc/mira-updater.conf");
    // The last server line counts, and one the updater cannot use is kept with its refusal: a
    // run names it instead of passing it over for the next source.
    EXPECT_EQ(s.server, "bad host!");
    EXPECT_NE(s.serverRefusal.find("/etc/mira-updater.conf line 7: \"bad host!\" is not a server "
                                   "address the updater can use"),
              std::string::npos)
        << s.serverRefusal;
    EXPECT_EQ(s.firmware, "");
    ASSERT_EQ(s.problems.size(), 2u);
    EXPECT_EQ(s.problems[0],
              "/etc/mira-updater.conf line 5: unknown setting \"colour\" (the settings are "
              "server=, firmware= and catalogue-key=)");
    EXPECT_EQ(s.problems[1],
              "/etc/mira-updater.conf line 6: \"just words\" is not a setting (key=value)");
}

TEST(SettingsFile, TheCommandLineThenTheUserThenTheMachineDecide) {
    SettingsFile user, machine, empty;
    user.path = "user.conf";
    machine.path = "machine.conf";
    machine.server = "machine.example";
    struct Case {
        std::string cliServer, cliFirmware, userServer, userFirmware;
        FirmwareSource want;
    } cases[] = {
        {"cli.example", "", "user.example", "", {"cli.example", "", "the command line"}},
        {"", "/x/cli.hex", "user.example", "", {"", "/x/cli.hex", "the command line"}},
        {"", "", "user.example", "", {"user.example", "", "settings user.conf"}},
        // Within one file a firmware file wins over a server.
        {"", "", "user.example", "u.hex", {"", "u.hex", "settings user.conf"}},
        {"", "", "", "", {"machine.example", "", "settings machine.conf"}},
    };
    for (const Case& c : cases) {
        user.server = c.userServer;
        user.firmware = c.userFirmware;
        const FirmwareSource got =
            ChooseFirmwareSource(c.cliServer, c.cliFirmware, {user, machine});
        EXPECT_EQ(got.server, c.want.server) << c.want.origin;
        EXPECT_EQ(got.firmware, c.want.firmware) << c.want.origin;
        EXPECT_EQ(got.origin, c.want.origin);
    }
    // Nothing named anywhere: the build's default (or the demo catalogue) is the caller's.
    EXPECT_EQ(ChooseFirmwareSource("", "", {empty, empty}).origin, "");
}

TEST(SettingsFile, SavingAServerKeepsTheOtherLinesAndReplacesTheFirmwareFile) {
    const fs::path dir = MakeTempFolder("mira-settings-");
    ASSERT_FALSE(dir.empty());
    const fs::path file = dir / "mira-updater" / "mira-updater.conf";
    std::string why;
    // The folder is made when missing.
    ASSERT_TRUE(SaveSetting(file.string(), "server", "a.example", why)) << why;
    EXPECT_EQ(ReadFile(file), "server=a.example\n");
    WriteFile(file, "# mine\nfirmware=/x/old.hex\nserver=a.example\n");
    ASSERT_TRUE(SaveSetting(file.string(), "server", "b.example:2121", why)) << why;
    EXPECT_EQ(ReadFile(file), "# mine\nserver=b.example:2121\n");
    EXPECT_EQ(ReadSettingsFile(file.string()).server, "b.example:2121");
    EXPECT_FALSE(fs::exists(file.string() + ".new"));

    // Not a file, or far too large: refused with a word, nothing taken.
    EXPECT_FALSE(ReadSettingsFile((dir / "none.conf").string()).found);
    EXPECT_TRUE(ReadSettingsFile((dir / "none.conf").string()).problems.empty());
    EXPECT_NE(ReadSettingsFile(dir.string()).unreadable, "");
    WriteFile(dir / "big.conf", "server=big.example\n" + std::string(70000, '#'));
    EXPECT_EQ(ReadSettingsFile((dir / "big.conf").string()).server, "");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(EngineeringPanel, LetterSpacedCaptionsHavePlainNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"update-all", "Update all"},
        {"device-info", "Device info"},
        {"start-a", "Start A"},
        {"update-b", "Update B"},
        {"get-version", "CMD_GET_VERSION"},
        {"tarn-cmd30", "TARN (cmd30"},
    };
    for (const auto& [name, plain] : cases) {
        const EngineeringCommand* c = FindEngineeringCommand(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(PlainCaption(*c), plain);
    }
}

// The welcome page on the recording window, the simulated adapter and a local catalogue.
class WelcomeTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        bus = std::make_unique<SimHidBus>(clock);  // a fresh bus: nothing plugged in
        UseBus(bus.get());
        UseFtp(&ftp);
        window.onTimer = [this] { wizard.OnTimer(); };
        catalogue = workDir / "catalogue";
        CopyDemoCatalogue(catalogue);
        wizard.catalogue.SetServer(FileUrl(catalogue));
    }
    void TearDown() override {
        device.reset();
        CoreFixture::TearDown();
        bus.reset();
    }
    void RunFor(uint64_t ms) {
        const uint64_t end = clock.NowMs() + ms;
        while (clock.NowMs() < end) {
            clock.Advance(10);
            window.PumpMessages();
        }
    }
    std::string Note() {
        std::string n = wizard.WelcomeNote();
        for (char& c : n)
            if (c == '\n') c = ' ';
        return n;
    }

    std::unique_ptr<SimHidBus> bus;
    LocalFtpClientFactory ftp;
    std::unique_ptr<SimMiraDevice> device;
    fs::path catalogue;
};

TEST_F(WelcomeTest, StartComesOnlyWithTheAdapterAndTheFirmwareInHand) {
    struct Source {
        const char* name;
        void (*set)(Wizard& run, const fs::path& catalogue);
        bool ready;
        const char* note;  // a part of the welcome page's note
    } sources[] = {
        {"no server", [](Wizard& run, const fs::path&) { run.catalogue.SetServer(""); }, false,
         "The adapter's maker gives its address: enter it with \"Firmware server"},
        {"unreachable",
         [](Wizard& run, const fs::path& c) { run.catalogue.SetServer(FileUrl(c / "gone")); },
         false, "could not be reached"},
        {"missing file", [](Wizard&, const fs::path& c) { fs::remove(c / "mira_v231.hex"); }, false,
         "The firmware could not be downloaded from"},
        {"sum disagrees",
         [](Wizard&, const fs::path& c) {
             WriteFile(c / "quarnhex/upg.txt", "KV_MIRAOEM,v2.31,0x0748,mira_v231.hex\n");
         },
         false, "the maker must fix the server"},
        {"damaged",
         [](Wizard&, const fs::path& c) {
             std::string text = ReadFile(c / "mira_v231.hex");
             text[text.find('\n') + 12] ^= 1;  // one digit of the second record
             WriteFile(c / "mira_v231.hex", text);
         },
         false, "is damaged"},
        {"chosen file",
         [](Wizard& run, const fs::path&) { run.catalogue.SetLocalFirmware(kDemoFirmware); }, true,
         ""},
        {"good catalogue", [](Wizard&, const fs::path&) {}, true, ""},
    };
    for (const Source& source : sources) {
        for (const char* adapter : {"", "loader", "app"}) {
            SCOPED_TRACE(std::string(source.name) + ", adapter " + (*adapter ? adapter : "absent"));
            TearDown();
            NewRun(false);
            SetUp();
            source.set(wizard, catalogue);
            wizard.OnInitDialog();
            // The page is up before the catalogue is asked, and says it is being asked.
            EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::NotFetched);
            if (*adapter) device = std::make_unique<SimMiraDevice>(*bus, adapter);
            RunFor(1500);
            EXPECT_EQ(window.mainButtonVisible, source.ready && *adapter != '\0');
            EXPECT_EQ(wizard.FirmwareToWrite(), source.ready);
            const std::string note = Note();
            if (*source.note) {
                EXPECT_NE(note.find(source.note), std::string::npos) << note;
            } else if (std::string(adapter) == "app") {
                EXPECT_NE(note.find("START switches it to its update mode first."),
                          std::string::npos)
                    << note;
            } else {
                EXPECT_EQ(note, "");
            }
            if (!source.ready && std::string(source.name) != "no server") {
                EXPECT_NE(note.find("Nothing was written to the adapter."), std::string::npos);
                EXPECT_TRUE(window.pageActions.tryAgain);
            }
            EXPECT_TRUE(window.pageActions.chooseFirmware);
            EXPECT_TRUE(window.pageActions.firmwareServer);
        }
    }
}

TEST_F(WelcomeTest, ThePageSaysTheServerIsContactedBeforeItAnswers) {
    wizard.OnInitDialog();
    std::string painted;
    for (const DrawOp& op : window.canvasRec.ops)
        if (op.kind == DrawOp::Text) painted += op.what + "|";
    for (char& c : painted)
        if (c == '\n') c = ' ';
    EXPECT_NE(painted.find("Contacting the firmware server " + FileUrl(catalogue)),
              std::string::npos)
        << painted;
    EXPECT_FALSE(window.pageActions.chooseFirmware);  // nothing to choose while it is asked
    EXPECT_FALSE(std::filesystem::exists("tmp.hex"));
    RunFor(400);
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
    EXPECT_EQ(Note(), "");
}

TEST_F(WelcomeTest, TryAgainFetchesAfreshAndTheActionsChooseAnotherSource) {
    fs::rename(catalogue / "mira_v231.hex", catalogue / "later.hex");
    wizard.OnInitDialog();
    device = std::make_unique<SimMiraDevice>(*bus, "loader");
    RunFor(1000);
    ASSERT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::NotDownloaded);
    ASSERT_FALSE(window.mainButtonVisible);

    // The maker mends the server: "Try again" finds it without a restart.
    fs::rename(catalogue / "later.hex", catalogue / "mira_v231.hex");
    wizard.OnPageAction(PageAction::TryAgain);
    RunFor(700);
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
    EXPECT_TRUE(window.mainButtonVisible);
    EXPECT_FALSE(window.pageActions.tryAgain);

    // "Choose firmware…" acts as --firmware FILE.
    window.chosenFirmwareFile = kDemoFirmware;
    wizard.OnPageAction(PageAction::ChooseFirmware);
    EXPECT_EQ(wizard.catalogue.LocalFirmware(), window.chosenFirmwareFile);
    EXPECT_EQ(wizard.catalogue.Found().reach, CatalogueReach::LocalFile);
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);

    // A file in the working folder under one of the updater's own download names is refused in
    // words for the window: a run deletes and replaces it. The choice before it stands.
    for (const char* own : {"tmp.hex", "upg.txt"}) {
        SCOPED_TRACE(own);
        fs::copy_file(kDemoFirmware, workDir / own, fs::copy_options::overwrite_existing);
        window.notices.clear();
        window.chosenFirmwareFile = (workDir / own).string();
        wizard.OnPageAction(PageAction::ChooseFirmware);
        EXPECT_EQ(wizard.catalogue.LocalFirmware(), kDemoFirmware);
        ASSERT_EQ(window.notices.size(), 1u);
        EXPECT_EQ(window.notices[0].title, "NOTICE (choose)");
        EXPECT_EQ(window.notices[0].text,
                  std::string(own) +
                      " in the updater's working folder is one of its own downloads, which it "
                      "deletes and replaces: copy the file to another folder or name, then "
                      "choose it there.");
        fs::remove(workDir / own);
    }

    // "Firmware server…": a malformed answer is asked again with the reason, the good one is
    // saved in the user's settings file and fetched.
    const fs::path settings = workDir / "config" / "mira-updater.conf";
    wizard.sourceSettings.userSettingsPath = settings.string();
    window.serverAnswers = {"not a host", FileUrl(catalogue)};
    wizard.OnPageAction(PageAction::FirmwareServer);
    ASSERT_EQ(window.serverQuestions.size(), 2u);
    EXPECT_EQ(window.serverQuestions[0].second, "");
    EXPECT_NE(window.serverQuestions[1].second.find("\"not a host\" is not a server address"),
              std::string::npos);
    EXPECT_EQ(ReadFile(settings), "server=" + FileUrl(catalogue) + "\n");
    EXPECT_EQ(wizard.catalogue.LocalFirmware(), "");
    EXPECT_EQ(wizard.catalogue.Found().reach, CatalogueReach::Reached);
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
    EXPECT_NE(LogText().find(" firmware server set in the window: " + FileUrl(catalogue) +
                             " (from settings " + settings.string() + ")"),
              std::string::npos);

    // Cancelled: nothing changes.
    wizard.OnPageAction(PageAction::FirmwareServer);
    EXPECT_EQ(ReadFile(settings), "server=" + FileUrl(catalogue) + "\n");
}

// The shown actions stack upward from the lowest place: each keeps its place whatever shows after
// it, so the pages without the station's action look as they always did.
TEST(PageActions, StackUpwardFromTheLowestPlace) {
    struct Case {
        PageActions shown;  // chooseFirmware, firmwareServer, tryAgain, station
        std::vector<std::pair<PageAction, int>> tops;  // of the shown ones
    };
    using A = PageAction;
    const Case cases[] = {
        {{true, true, false, false}, {{A::ChooseFirmware, 344}, {A::FirmwareServer, 370}}},
        {{true, true, true, false},
         {{A::TryAgain, 318}, {A::ChooseFirmware, 344}, {A::FirmwareServer, 370}}},
        {{true, true, true, true},
         {{A::TryAgain, 292},
          {A::ChooseFirmware, 318},
          {A::FirmwareServer, 344},
          {A::Station, 370}}},
        {{true, true, false, true},
         {{A::ChooseFirmware, 318}, {A::FirmwareServer, 344}, {A::Station, 370}}},
        {{false, false, false, true}, {{A::Station, 370}}},
    };
    for (const Case& c : cases)
        for (const auto& [action, top] : c.tops) {
            EXPECT_TRUE(Shows(c.shown, action));
            EXPECT_EQ(PageActionTop(c.shown, action), top) << PageActionCaption(action);
        }
}

// "Station" is offered on the production line's edition; it opens the window's station page.
TEST_F(WelcomeTest, TheProductionEditionOffersTheStation) {
    for (const int mp : {0, 1}) {
        SCOPED_TRACE(mp ? "ZERivo" : "plain edition");
        TearDown();
        NewRun(false);
        SetUp();
        window.programPath = mp ? "/opt/tools_MP/mira-updater" : "/opt/tools/mira-updater";
        const int opened = window.stationPagesOpened;
        wizard.OnInitDialog();
        EXPECT_FALSE(window.pageActions.station);  // not before the firmware is asked
        RunFor(400);
        EXPECT_EQ(window.pageActions.station, mp == 1);
        wizard.OnPageAction(PageAction::Station);
        EXPECT_EQ(window.stationPagesOpened, opened + 1);
        window.hasStation = false;
        wizard.OnPageAction(PageAction::Station);
        EXPECT_NE(LogText().find(" Station: this window has none"), std::string::npos);
        // Nothing of the welcome page changed: START and the catalogue stay as they were.
        EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
    }
}

TEST_F(WelcomeTest, AMalformedSettingsLineIsNoticedOnceAndTheRunGoesOn) {
    wizard.sourceSettings.problems = {"/etc/mira-updater.conf line 3: unknown setting \"x\""};
    wizard.OnInitDialog();
    RunFor(400);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, kSettingsNoticeTitle);
    EXPECT_EQ(window.notices[0].text,
              "/etc/mira-updater.conf line 3: unknown setting \"x\". The line is ignored: "
              "correct or remove it.");
    EXPECT_NE(LogText().find(" NOTICE (settings): /etc/mira-updater.conf line 3"),
              std::string::npos);
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
}

TEST_F(WelcomeTest, ASettingsServerInARefusedFormIsNamedAndFetchesNothingUntilAnotherIsSet) {
    const SettingsFile file =
        ParseSettings("server=ftp://owner:secret@fw.example.org/pub\n", "/etc/mira-updater.conf");
    wizard.catalogue.SetServer(file.server, file.serverRefusal);
    wizard.sourceSettings.serverRefusal = file.serverRefusal;
    wizard.OnInitDialog();
    device = std::make_unique<SimMiraDevice>(*bus, "loader");
    RunFor(1000);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, kSettingsErrorTitle);
    EXPECT_EQ(window.notices[0].text.rfind("/etc/mira-updater.conf line 1: ", 0), 0u);
    EXPECT_EQ(window.notices[0].text.find("secret"), std::string::npos);
    EXPECT_EQ(wizard.catalogue.Found().reach, CatalogueReach::ServerRefused);
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::ServerRefused);
    EXPECT_NE(Note().find("names a user or a password"), std::string::npos) << Note();
    EXPECT_FALSE(window.mainButtonVisible);
    EXPECT_TRUE(window.pageActions.firmwareServer);

    // A server given in the window is used.
    window.serverAnswers = {FileUrl(catalogue)};
    wizard.OnPageAction(PageAction::FirmwareServer);
    RunFor(700);
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
    EXPECT_TRUE(window.mainButtonVisible);
}

TEST_F(WelcomeTest, ManyMalformedLinesMakeOneNoticeThatNamesTheFirstFewAndCountsThem) {
    std::string text;
    for (int line = 1; line <= 32000; ++line) text += "just words\n";
    wizard.sourceSettings.problems = ParseSettings(text, "x.conf").problems;
    wizard.OnInitDialog();
    RunFor(400);
    ASSERT_EQ(window.notices.size(), 1u);
    const std::string& notice = window.notices[0].text;
    EXPECT_NE(notice.find("x.conf line 5: \"just words\""), std::string::npos) << notice;
    EXPECT_EQ(notice.find("x.conf line 6:"), std::string::npos) << notice;
    EXPECT_NE(notice.find("31995 more, 32000 in all. These lines are ignored"), std::string::npos)
        << notice;
    EXPECT_LT(LogText().size(), 20000u);
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
}

TEST_F(WelcomeTest, WhileStartIsWithheldThePollingDoesNotGrowTheLog) {
    wizard.catalogue.SetServer("");
    wizard.OnInitDialog();
    device = std::make_unique<SimMiraDevice>(*bus, "loader");
    RunFor(2000);
    const size_t before = LogText().size();
    RunFor(60000);  // 200 polls
    EXPECT_EQ(LogText().size(), before);
}

// The update page's step follows the run: 0 while the loader path writes, 19 once the restart
// into the written firmware begins, then Complete.
TEST_F(WelcomeTest, TheUpdatePagesLastStepIsTheRestart) {
    wizard.OnInitDialog();
    device = std::make_unique<SimMiraDevice>(*bus, "loader");
    RunFor(1500);
    ASSERT_TRUE(window.mainButtonVisible);
    std::map<UpdateStage, std::set<int32_t>> steps;  // each stage: the steps the page showed
    ctx.progress.AddListener(
        [&] { steps[ctx.progress.Current().stage].insert(StatusOfPng(wizard.page())); });
    wizard.OnWizardButton();
    RunFor(8000);
    EXPECT_EQ(steps[UpdateStage::Writing], std::set<int32_t>{0});
    EXPECT_EQ(steps[UpdateStage::Restarting], std::set<int32_t>{19});
    EXPECT_EQ(wizard.page(), Page::Complete());
}

// A stop request during the window's write: the update page says that the update goes on, and
// it does; a second stops it between two packets: the Failed page says it was stopped, the log
// gets its end line and the dialog ends.
TEST_F(WelcomeTest, StopRequestsDuringTheWindowsWrite) {
    for (int requests : {1, 2}) {
        SCOPED_TRACE(requests);
        TearDown();
        NewRun();
        SetUp();
        StopRequest stop(StopRequest::Way::EndWhenIdle, nullptr);
        ctx.stop = &stop;
        wizard.OnInitDialog();
        device = std::make_unique<SimMiraDevice>(*bus, "loader");
        RunFor(1500);
        ASSERT_TRUE(window.mainButtonVisible);
        std::string during;  // the update page's words after the requests
        ctx.progress.AddListener([&] {
            const UpdateProgress& now = ctx.progress.Current();
            if (!during.empty() || now.stage != UpdateStage::Writing || now.percent < 20) return;
            for (int i = 0; i < requests; ++i) stop.Request(143);
            during = wizard.PageDescription();
        });
        wizard.OnWizardButton();
        RunFor(8000);
        ctx.stop = nullptr;
        EXPECT_NE(during.find("Stop asked: the update goes on to its end"), std::string::npos)
            << during;
        const std::string log = LogText();
        if (requests == 1) {
            EXPECT_EQ(wizard.page(), Page::Complete());
            EXPECT_FALSE(window.dialogEnded);
            EXPECT_TRUE(wizard.Result().Done());
            continue;
        }
        EXPECT_EQ(wizard.page(), Page::Failed());
        EXPECT_EQ(wizard.Result().end, RunEnd::Stopped);
        EXPECT_NE(wizard.PageDescription().find("The update was stopped"), std::string::npos)
            << wizard.PageDescription();
        EXPECT_TRUE(window.dialogEnded);
        EXPECT_NE(log.find(" end: stopped by a stop request (exit code 130), "), std::string::npos)
            << log.substr(log.size() > 400 ? log.size() - 400 : 0);
        EXPECT_EQ(log.find("transfered A code"), std::string::npos);
    }
}

}  // namespace
}  // namespace mira::test
