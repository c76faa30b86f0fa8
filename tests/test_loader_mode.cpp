// Moving one simulated adapter between its application, the chip loader and the TARN update mode.
#include <string>
#include <vector>

#include "adapter/adapter_session.h"
#include "base/trace_log.h"
#include "firmware/builtin_hex.h"
#include "firmware/catalogue.h"
#include "firmware/hex_image.h"
#include "loader/loader_packets.h"
#include "loader/loader_session.h"
#include "modes/loader_mode.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "tests/adapter_fixture.h"
#include "tests/page_cases.h"
#include "usb/device_ids.h"
#include "usb/open_device.h"

namespace mira::test {
namespace {

const Bytes& kStartB = kStartBReport;
const Bytes& kStartA = kStartAReport;
const Bytes& kQuit41 = kQuit41Report;
const Bytes& kQuit20 = kQuit20Report;

using LoaderModeTest = AdapterTest;

// ---- OnStartA ----

TEST_F(LoaderModeTest, StartAWaitsThirtySecondsForTheLoader) {
    struct Case {
        uint32_t loaderAfterMs;  // after StartA
        bool success;
        // Differs from success because a last search still runs once 30 s have passed: a loader
        // that appears at 30001 or 31000 ms is picked up and held, yet the run has failed. At
        // 60000 ms the wait is long over and the handle stays empty.
        bool loaderHeld;  // aCodeDevice holds the loader at the end
    };
    const Case cases[] = {
        {1500, true, true},   {30000, true, true},
        {30001, false, true},  // found in the step that passed 30 s: too late all the same
        {31000, false, true}, {60000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaderAfterMs);
        // Each case gets a bus of its own, so no adapter from the case before can be found. The
        // clock is shared and runs on, which is why loaderAfterMs counts from StartA and not from
        // zero.
        SimHidBus caseBus(clock);
        UseBus(&caseBus);
        SimMiraDevice adapter(caseBus, "app");
        adapter->loaderComebackMs = c.loaderAfterMs;
        window.notices.clear();
        gAdapterTrace.clear();
        // A known starting page: success has to leave it as it is, and a timeout has to replace it
        // with the failed page.
        ShowPage(Page::Updating(0));

        wizard.OnStartA();
        EXPECT_EQ(adapter->commands, (std::vector<Bytes>{kStartB, kStartA}));
        EXPECT_EQ(wizard.sessions.loader.aCodeDevice != nullptr, c.loaderHeld);
        EXPECT_NE(gAdapterTrace.find(" Sended StartA, wait VIDPID_LDROM\n"), std::string::npos);
        if (c.success) {
            EXPECT_TRUE(gAdapterTrace.ends_with(" Success startA (found LDROM)\n"));
            EXPECT_TRUE(window.notices.empty());
            EXPECT_EQ(wizard.page(), Page::Updating(0));
        } else {
            ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (sa/LDROM not found)"});
            EXPECT_EQ(window.notices[0].text, "Program will restart since timeout.");
            EXPECT_TRUE(NoticeTraced(window.notices[0]));
            EXPECT_EQ(wizard.page(), Page::Failed());
        }
        // The handle refers to a device of this case's bus, which ends with the loop body.
        // Dropping it also lets the next case's null check start from an empty handle.
        wizard.sessions.loader.aCodeDevice.reset();
    }
    // The last caseBus is gone by now, so the fixture's own bus is put back before anything
    // searches again.
    UseBus(&bus);
}

TEST_F(LoaderModeTest, StartAWithTheLoaderAlreadyFoundSendsOnlyStartB) {
    SimMiraDevice adapter(bus, "app");
    // With the loader marked as found, StartA would be pointless: startB is still sent, but the
    // adapter stays in its application and no simulated time passes.
    wizard.sessions.modes.loaderFound = 1;
    wizard.OnStartA();
    EXPECT_EQ(adapter->commands, std::vector<Bytes>{kStartB});
    EXPECT_EQ(gAdapterTrace,
              " OpenDeviceUsb( 2f7b, 0ef1) Success\n"
              "<h1>FOUND LDROM, Skip Sending startA</h1>\n"
              " Success startA (found LDROM)\n");
    EXPECT_EQ(clock.NowMs(), 0u);
    EXPECT_EQ(adapter->mode(), "app");
}

// StartA may follow startB only after the C0 status has been seen. Without it the method ends in
// the C0 wait, so startB remains the only command.
TEST_F(LoaderModeTest, StartAStopsWhenTheAdapterShowsNoC0Status) {
    SimMiraDevice adapter(bus, "app");
    adapter->ApplyFault("never-c0");
    wizard.OnStartA();
    EXPECT_EQ(adapter->commands, std::vector<Bytes>{kStartB});
    EXPECT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (wait C0)"});
    // The clock starts at 0, so its reading is the length of the wait: the full limit, and no
    // second wait after it.
    EXPECT_EQ(clock.NowMs(), kWaitC0LimitMs);
}

// ---- OnQuitA ----

TEST_F(LoaderModeTest, QuitAFromTheWizardEndsOnceTheApplicationIsBack) {
    // Opened once, ahead of the loop, so the log collects all four cases for the checks at the
    // end, while gAdapterTrace is cleared for each case.
    ctx.trace.Open();
    struct Case {
        const char* name;
        int quitAdapterToo, uiActive;
        bool quits;  // goes on with startB, the C0 wait, Quit41 and Quit20
    };
    // The method stops after the application's return only for quitAdapterToo 0 with uiActive 1.
    // Either the panel's flag or a uiActive of 0 makes it go on, so the wizard after device INFO
    // (0, 0) quits the adapter too.
    const Case cases[] = {
        {"the wizard", 0, 1, false},
        {"the panel", 1, 1, true},
        {"the panel after device INFO", 1, 0, true},
        {"the wizard after device INFO", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimHidBus caseBus(clock);
        UseBus(&caseBus);
        SimMiraDevice adapter(caseBus, "loader");
        wizard.sessions.modes.quitAdapterToo = c.quitAdapterToo;
        ctx.notices.uiActive = c.uiActive;
        window.notices.clear();
        gAdapterTrace.clear();
        const uint64_t start = clock.NowMs();

        wizard.OnQuitA();
        EXPECT_EQ(adapter->runApRomCount(), 1);
        EXPECT_EQ(adapter->mode(), "app");
        // The application cannot be back before this moment, as its delay starts at RunApRom,
        // which comes after start. The wait may overshoot it by one poll interval at most.
        const uint64_t back = start + adapter->comebackMs;
        if (!c.quits) {
            EXPECT_TRUE(adapter->commands.empty());
            // The wizard's path sends the application nothing; the open handle is the proof that
            // it was found again.
            EXPECT_NE(wizard.sessions.adapter.adapterDevice, nullptr);
            EXPECT_GE(clock.NowMs(), back);
            EXPECT_LT(clock.NowMs(), back + kAdapterPollMs + 1);
            EXPECT_TRUE(window.notices.empty());
            continue;
        }
        EXPECT_EQ(adapter->commands, (std::vector<Bytes>{kStartB, kQuit41, kQuit20}));
        EXPECT_NE(gAdapterTrace.find("################## wait C0 ##########\n"), std::string::npos);
        if (c.uiActive) {
            EXPECT_TRUE(window.notices.empty());
        } else {
            // Informational notices are shown only while uiActive is 0, so the same commands that
            // pass silently from the panel produce this pair after device INFO.
            ASSERT_EQ(NoticeTitles(),
                      (std::vector<std::string>{"startB (no confirm)", "Sended (no confirm)"}));
            EXPECT_EQ(window.notices[1].text, "Sended (Quit41) (Quit20)");
        }
        wizard.sessions.loader.aCodeDevice.reset();
        wizard.sessions.adapter.adapterDevice.reset();
    }
    UseBus(&bus);
    // The C0 banner goes to the debugger output only.
    EXPECT_EQ(LogText().find("wait C0 #"), std::string::npos);
    // Shows that the log was really written; on an empty log the check above would pass for
    // nothing.
    EXPECT_NE(LogText().find(" RunApRom(), send CMD_GET_VERSION"), std::string::npos);
}

// A missing loader is reported but does not end the method: the wait still runs and finds the
// application, already there, after a single poll interval.
TEST_F(LoaderModeTest, QuitAWithoutTheLoaderStillWaitsForTheApplication) {
    SimMiraDevice adapter(bus, "app");
    wizard.sessions.modes.quitAdapterToo = 0;
    wizard.OnQuitA();
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (qa)"});
    EXPECT_EQ(window.notices[0].text, "LDROM NOT FOUND");
    EXPECT_NE(wizard.sessions.adapter.adapterDevice, nullptr);
    EXPECT_EQ(clock.NowMs(), kAdapterPollMs);
}

TEST_F(LoaderModeTest, QuitAGivesUpOnAnApplicationThatDoesNotComeBack) {
    SimMiraDevice adapter(bus, "loader");
    adapter->ApplyFault("no-return");
    wizard.sessions.modes.quitAdapterToo = 0;
    // Any page other than the failed one would do here; it makes the change at the end visible.
    ShowPage(Page::Updating(19));
    wizard.OnQuitA();
    EXPECT_EQ(adapter->runApRomCount(), 1);
    // The limit counts from RunApRom, after the loader's version reply.
    EXPECT_GE(clock.NowMs(), kAdapterWaitLimitMs);
    // The 10 ms leave room for the version exchange with the loader, which takes place before the
    // limit starts to count.
    EXPECT_LT(clock.NowMs(), kAdapterWaitLimitMs + 10);
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (qa)"});
    EXPECT_EQ(window.notices[0].text,
              "the adapter (2f7b,0ef1) did not come back within 30 s after RunApRom: reconnect "
              "it (without holding its button), then try again");
    EXPECT_TRUE(NoticeTraced(window.notices[0]));
    EXPECT_EQ(wizard.page(), Page::Failed());
}

// ---- One adapter through the whole road ----

TEST_F(LoaderModeTest, OneAdapterFromItsApplicationThroughTheLoaderAndBack) {
    SimMiraDevice adapter(bus, "app");
    HexImage image;
    ASSERT_TRUE(ReadHexImage(ctx, kFwSourceRc, kLoaderPathHexId, image));
    CatalogueResult firmware;
    // The sum comes from the same built-in image that UpdateA sends, so the checksum comparison
    // has a matching value to work with.
    firmware.expectedSum = ImageSum16(image);

    wizard.OnStartA();
    // The transfer needs the loader on the bus, so the test stops here if StartA did not get the
    // adapter there.
    ASSERT_EQ(adapter->mode(), "loader");
    ASSERT_EQ(wizard.UpdateA("rc", firmware), 1);
    wizard.sessions.modes.quitAdapterToo = 0;
    wizard.OnQuitA();

    EXPECT_EQ(adapter->mode(), "app");
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), adapter->flash().begin()));
    // The one simulated device keeps its command list through every change of mode. Nothing was
    // added after StartA, so the way back sent the application no startB and no quit.
    EXPECT_EQ(adapter->commands, (std::vector<Bytes>{kStartB, kStartA}));
    EXPECT_EQ(adapter->runApRomCount(), 1);
    EXPECT_TRUE(window.notices.empty());
    // Far below the 30 s limits, so no step got through by letting a wait run out.
    EXPECT_LT(clock.NowMs(), 10000u);
}

// ---- OnTarnRunApRom ----

TEST_F(LoaderModeTest, TarnRunApRomWaitsForTheUpdateMode) {
    ctx.notices.uiActive = 0;
    SimMiraDevice tarn(bus, "tarn-loader");
    wizard.OnTarnRunApRom();
    EXPECT_EQ(tarn->mode(), "tarn-update");
    // Finding the update mode is only a sign of success; the method leaves no open handle to it
    // here.
    EXPECT_EQ(wizard.sessions.adapter.adapterDevice, nullptr);
    EXPECT_TRUE(gAdapterTrace.ends_with(" RunApRom() Success, found TARN_UPGB_VIDPID\n"));
    EXPECT_NE(gAdapterTrace.find(" RunApRom() Sended, wait TARN_UPGB_VIDPID\n"), std::string::npos);
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"found ApRom (found TARN_UPGB_VIDPID)"});
    EXPECT_EQ(window.notices[0].text, "RunApRom() Success\n");
    EXPECT_GE(clock.NowMs(), tarn->comebackMs);
    // The bus is searched once per pause, so the device may be noticed up to one pause after it
    // appears.
    EXPECT_LT(clock.NowMs(), tarn->comebackMs + kSearchPauseMs + 1);
}

// The bus is empty. The first notice does not end the method: it still waits the whole limit for
// the update mode, and only then reports the error.
TEST_F(LoaderModeTest, TarnRunApRomWithoutLoaderOrUpdateMode) {
    ctx.notices.uiActive = 0;
    wizard.OnTarnRunApRom();
    ASSERT_EQ(NoticeTitles(), (std::vector<std::string>{"LDROM (VID_0416&PID_A316) not found ",
                                                        "ERROR (tarn RunApRom)"}));
    EXPECT_EQ(window.notices[0].text, "it is already ApRom now");
    EXPECT_EQ(window.notices[1].text,
              "TARN_UPGB_VIDPID (2f7b,1cf7) did not appear within 30 s after RunApRom: reconnect "
              "the adapter, then try again");
    EXPECT_TRUE(NoticeTraced(window.notices[1]));
    EXPECT_GE(clock.NowMs(), kTarnUpdateWaitLimitMs);
    EXPECT_LT(clock.NowMs(), kTarnUpdateWaitLimitMs + kSearchPauseMs + 1);
}

// ---- OnDeviceInfo ----

TEST_F(LoaderModeTest, DeviceInfoShowsTheAdaptersReportAsText) {
    SimMiraDevice adapter(bus, "app");
    wizard.OnDeviceInfo();
    // Report ID 0x01, the text, and blanks for the zeros up to byte 62.
    std::string expected = "\x01MIRA QXA210W v2.05";
    // The report ID and the text take 19 characters (the hex escape ends at the M, which is no hex
    // digit), so 44 blanks are added to reach 63, for bytes 0 to 62.
    expected.resize(63, ' ');
    // startB was sent as well, yet its own notice is missing: uiActive must still be 1 at that
    // point and drop to 0 only afterwards.
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"Device Info (no EP0)"});
    EXPECT_EQ(window.notices[0].text, expected);
    EXPECT_EQ(ctx.notices.uiActive, 0);
    EXPECT_EQ(adapter->commands, std::vector<Bytes>{kStartB});

    // Informational notices speak from now on.
    window.notices.clear();
    wizard.OnStartB();
    EXPECT_EQ(NoticeTitles(), std::vector<std::string>{"startB (no confirm)"});
}

TEST_F(LoaderModeTest, DeviceInfoFromASilentOrAbsentAdapter) {
    // A plain device under the application's IDs: it can be found and opened, but it sends no
    // report, so the read runs to its limit.
    auto silent = bus.Attach(std::make_shared<SimGenericDevice>(0x2F7B, 0x0EF1));
    wizard.OnDeviceInfo();
    EXPECT_EQ(clock.NowMs(), kDeviceInfoReadLimitMs);
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (info)"});
    EXPECT_EQ(window.notices[0].text,
              "the adapter sent no report within 5 s: reconnect it (without holding its button), "
              "then press device INFO again");
    EXPECT_TRUE(NoticeTraced(window.notices[0]));
    // The switch to 0 does not depend on a report having arrived.
    EXPECT_EQ(ctx.notices.uiActive, 0);

    // Absent: OnStartB's own notice says so, and nothing is read.
    bus.Detach(*silent);
    // The first half left it at 0; set back to 1, it shows that the absent adapter's path clears
    // it too.
    ctx.notices.uiActive = 1;
    window.notices.clear();
    wizard.OnDeviceInfo();
    EXPECT_EQ(NoticeTitles(), std::vector<std::string>{"NOTICE (sb)"});
    EXPECT_EQ(ctx.notices.uiActive, 0);
}

// ---- The simulated device itself ----

TEST_F(LoaderModeTest, ASimulatedDeviceCanComeOntoTheBusLaterWithNamedFaults) {
    // The third argument is a delay in milliseconds: until the clock has advanced that far the
    // model is off and does not show up in a search of the bus.
    SimMiraDevice later(bus, "loader", 2000);
    EXPECT_EQ(later->mode(), "off");
    EXPECT_TRUE(bus.Enumerate(VIDPID_LDROM.vid).empty());
    clock.Advance(2000);
    EXPECT_EQ(bus.Enumerate(VIDPID_LDROM.vid).size(), 1u);
    EXPECT_EQ(later->mode(), "loader");

    // Each name the model lists must also be accepted, so a name added to the list without its
    // handling fails here; an unknown name is answered with false.
    for (const std::string& name : SimMiraModel::FaultNames()) EXPECT_TRUE(later->ApplyFault(name));
    EXPECT_FALSE(later->ApplyFault("no-such-fault"));
}

}  // namespace
}  // namespace mira::test
