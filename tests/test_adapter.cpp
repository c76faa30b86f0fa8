// The adapter's command reports, its engineering commands and its own firmware transfer, against
// the simulated adapter. Expected bytes are written out by hand from the protocol tables.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapter/adapter_commands.h"
#include "adapter/adapter_reports.h"
#include "adapter/adapter_transfer.h"
#include "app/trace/trace_log.h"
#include "firmware/builtin_hex.h"
#include "firmware/fw_source.h"
#include "firmware/hex_image.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "tests/fixture.h"
#include "usb/device_ids.h"
#include "usb/open_device.h"

namespace mira::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::string gTrace;

// A 32-byte report: the given bytes, then zeros.
Bytes Report32(Bytes head) {
    head.resize(32, 0);
    return head;
}

Bytes StatusReport(uint8_t status) {
    Bytes r(64, 0);
    r[0] = 0x01;
    r[4] = status;
    return r;
}

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class AdapterTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        platform().hid = &bus;
        gTrace.clear();
        platform().debugOutput = [](const char* t) { gTrace += t; };
    }
    void TearDown() override {
        updateBHexId = kUpdateBHexIdDefault;
        CoreFixture::TearDown();
    }

    std::shared_ptr<SimGenericDevice> Plug(VidPid id) {
        return bus.Attach(std::make_shared<SimGenericDevice>(id.vid, id.pid));
    }
    std::vector<std::string> NoticeTitles() const {
        std::vector<std::string> titles;
        for (const RecordedNotice& n : window.notices) titles.push_back(n.title);
        return titles;
    }

    SimHidBus bus{clock};
};

// ---- Reports ----

TEST_F(AdapterTest, EveryCommandGoesOutAsItsThirtyTwoBytes) {
    struct Case {
        const char* name;
        AdapterCommand command;
        Bytes bytes;
    };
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
    ASSERT_TRUE(SearchInto(h, VIDPID_MIRA));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(state.txReport, 0xEE, sizeof state.txReport);  // cleared before building
        EXPECT_TRUE(SendAdapterCommand(h, c.command));
        EXPECT_EQ(adapter->written.back(), Report32(c.bytes));
    }
    // startB, through its handler: the model code and its sum E1 01.
    OnStartB();
    EXPECT_EQ(adapter->written.back(),
              Report32({0x05, 0x01, 0x07, 0x51, 0x58, 0x41, 0x32, 0x31, 0x30, 0x57, 0xE1, 0x01}));
    // A command on no handle is not written, and says so.
    DeviceHandle none;
    EXPECT_FALSE(SendAdapterCommand(none, Quit20));
}

TEST_F(AdapterTest, StatusByteReadings) {
    EXPECT_EQ(StatusBitsLine(0xC4), "(Status) bit7_ 11000100 _bit0\n");
    EXPECT_EQ(StatusBitsLine(0x01), "(Status) bit7_ 00000001 _bit0\n");
    TraceStatusLine(0xD0);
    EXPECT_EQ(gTrace, "(Status) bit7_ 11010000 _bit0\n");
    const uint8_t reply[] = {0x01, 0x02, 0x12}, notReady[] = {0x01, 0x01, 0x03},
                  status[] = {0x01, 0x02, 0x13};
    EXPECT_TRUE(IsPackageReply(reply));
    EXPECT_FALSE(IsPackageReply(status));
    EXPECT_TRUE(IsNotReadyReport(notReady));
    EXPECT_FALSE(IsNotReadyReport(reply));
}

TEST_F(AdapterTest, HexPairsReadLeniently) {
    struct Case {
        const char* pair;
        uint8_t value;
    };
    const Case cases[] = {{"AB", 0xAB}, {"ab", 0xAB},  {"0f", 0x0F}, {" 5", 0x05}, {"-1", 0xFF},
                          {"-F", 0xF1}, {"+F", 0x0F},  {"5x", 0x05}, {"x5", 0x00}, {"  ", 0x00},
                          {"0x", 0x00}, {"\r7", 0x07}, {"G1", 0x00}, {"- ", 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        EXPECT_EQ(HexPairValue(c.pair[0], c.pair[1]), c.value);
    }
}

TEST_F(AdapterTest, PackagesComeFromFixedCharacterPositions) {
    uint8_t report[32];
    // Address ABCD: low byte first. Data 00 11 .. FF sum to 0x7F8; with 05 02 12 CD AB, 0x989.
    const std::string abcd = ":10ABCD0000112233445566778899AABBCCDDEEFF58\r";
    EXPECT_EQ(BuildDataPackage(abcd, report), 0x989);
    EXPECT_EQ(Bytes(report, report + 32),
              Report32({0x05, 0x02, 0x12, 0xCD, 0xAB, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                        0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x89, 0x09}));

    // A 32-byte record: only its first 16 bytes go out; the "\r" and the rest never do.
    const std::string wide =
        ":2000100001010101010101010101010101010101FEFEFEFEFEFEFEFEFEFEFEFEFEFEFEFEC0";
    EXPECT_EQ(BuildDataPackage(wide, report), 0x05 + 0x02 + 0x12 + 0x10 + 16);
    EXPECT_EQ(Bytes(report + 5, report + 21), Bytes(16, 0x01));
    EXPECT_EQ(Bytes(report + 21, report + 32), (Bytes{0x39, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- waitC0 ----

TEST_F(AdapterTest, WaitC0EndsOnlyOnTheC0Family) {
    struct Case {
        uint8_t status;
        int result;
    };
    const Case cases[] = {{0xC0, 1}, {0xDF, 1}, {0xC4, 1}, {0xBF, 0}, {0xE0, 0}, {0x00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SimHidBus caseBus(clock);
        platform().hid = &caseBus;
        auto adapter = caseBus.Attach(std::make_shared<SimGenericDevice>(0x2F7B, 0x0EF1));
        // The status it shows, every 8 ms.
        for (int i = 0; i < 1300; ++i) adapter->Send(StatusReport(c.status), 8 * i);
        window.notices.clear();
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(waitC0(), c.result);
        EXPECT_NE(state.adapterDevice, nullptr);
        if (c.result) {
            EXPECT_TRUE(window.notices.empty());
            EXPECT_EQ(adapter->readCount(), 1);
        } else {
            EXPECT_EQ(clock.NowMs() - start, kWaitC0LimitMs);
            ASSERT_EQ(window.notices.size(), 1u);
            EXPECT_EQ(window.notices[0].title, "ERROR (wait C0)");
            EXPECT_EQ(window.notices[0].text,
                      "the adapter reported no status C0 within 10 s: reconnect the adapter, "
                      "then try again");
        }
        state.adapterDevice.reset();
    }
    platform().hid = &bus;
}

TEST_F(AdapterTest, WaitC0EndsWithANoticeWithoutAnAdapterOrOnAFailedRead) {
    EXPECT_EQ(waitC0(), 0);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR (wait C0)");
    EXPECT_EQ(window.notices[0].text,
              "VIDPID (2f7b,0ef1) not found while waiting for its status C0: connect the adapter "
              "(without holding its button), then try again");

    auto adapter = Plug(VIDPID_MIRA);
    adapter->Send(StatusReport(0x80));
    adapter->AddFault({SimFaultKind::FailRead, 2});
    EXPECT_EQ(waitC0(), 0);
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_EQ(window.notices[1].text,
              "reading the adapter's status failed (error 0x5): reconnect the adapter, then try "
              "again");
    EXPECT_EQ(clock.NowMs(), 0u);
}

// ---- The engineering commands ----

TEST_F(AdapterTest, StartBWithoutAnAdapterTriesTwentyOneTimesASecondApart) {
    for (int uiActive : {1, 0}) {
        SCOPED_TRACE(uiActive);
        state.uiActive = uiActive;
        window.notices.clear();
        const uint64_t start = clock.NowMs();
        const int listings = bus.enumerateCount();
        OnStartB();
        EXPECT_EQ(bus.enumerateCount() - listings, 21);
        EXPECT_EQ(clock.NowMs() - start, 21000u);
        std::vector<std::string> expected = {"NOTICE (sb)"};
        if (!uiActive) expected.push_back("startB (no confirm)");
        EXPECT_EQ(NoticeTitles(), expected);
        EXPECT_EQ(window.notices[0].text, "VIDPID (2f7b,1cf?) Not Found.");
        if (!uiActive) {
            EXPECT_EQ(window.notices[1].text,
                      "Already Sended \"21 09 70 01 ... QXAXXXX\" to VIDPID_MIRA");
        }
    }
}

TEST_F(AdapterTest, QuitBSendsQuit42ThenQuit20AHundredMillisecondsLater) {
    state.uiActive = 0;
    SimMiraDevice adapter(bus, "app");
    OnQuitB();
    const auto& sent = adapter->commands;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Report32({0x05, 0x04, 0x01, 0x42, 0x4C, 0x00}));
    EXPECT_EQ(sent[1], Report32({0x05, 0x04, 0x01, 0x20, 0x2A, 0x00}));
    EXPECT_TRUE(gTrace.ends_with(" Sended (Quit42) (Quit20)\n"));
    EXPECT_EQ(NoticeTitles(), std::vector<std::string>{"sended (no confirm)"});
    EXPECT_EQ(window.notices[0].text, "sended (Quit42) (Quit20)");
    EXPECT_EQ(clock.NowMs(), 100u);  // the first status was there at once
}

// An adapter that shows a C0 status to the first handle and leaves the bus when it is closed.
class LeavesWhenClosed : public SimDevice {
  public:
    LeavesWhenClosed() : SimDevice(0x2F7B, 0x0EF1) {}

  protected:
    void OnOutputReport(const uint8_t*, size_t) override {}
    void OnOpen() override { QueueInput(StatusReport(0xC0)); }
    void OnClose() override { Leave(); }
};

TEST_F(AdapterTest, QuitBWhoseSecondOpenFailsStillTracesAndShowsItsBox) {
    state.uiActive = 0;
    bus.Attach(std::make_shared<LeavesWhenClosed>());
    OnQuitB();
    EXPECT_EQ(NoticeTitles(), (std::vector<std::string>{"ERROR (qb)", "sended (no confirm)"}));
    EXPECT_EQ(window.notices[0].text, "VIDPID (2f7b,1cf?) NOT FOUND");
    EXPECT_NE(gTrace.find(" Sended (Quit42) (Quit20)\n"), std::string::npos);
}

TEST_F(AdapterTest, TarnCommandsOnTheTarnAdapter) {
    SimMiraDevice tarn(bus, "tarn-update");
    OnTarnQuit4220();
    EXPECT_EQ(clock.NowMs(), 10u);
    OnTarnQuit41();
    EXPECT_EQ(clock.NowMs(), 110u);
    const auto& sent = tarn->commands;
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Report32({0x05, 0x04, 0x01, 0x42, 0x4C, 0x00}));
    EXPECT_EQ(sent[1], Report32({0x05, 0x04, 0x01, 0x20, 0x2A, 0x00}));
    EXPECT_EQ(sent[2], Report32({0x05, 0x04, 0x01, 0x41, 0x4B, 0x00}));
    EXPECT_EQ(tarn->openHandles(), 0);  // both close their handle
    EXPECT_TRUE(window.notices.empty());
}

TEST_F(AdapterTest, TarnQuitsWithoutTheAdapterSpeakOnlyWhenUiActiveIsClear) {
    for (int uiActive : {1, 0}) {
        SCOPED_TRACE(uiActive);
        state.uiActive = uiActive;
        window.notices.clear();
        OnTarnQuit4220();
        OnTarnQuit41();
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
    SimMiraDevice mira(bus, "app");
    SimMiraDevice tarn(bus, "tarn-update");
    tarn->controllerProductId = 0x02FF;
    OnTarnCmd30();
    EXPECT_EQ(tarn->commands, std::vector<Bytes>{Report32({0x05, 0x04, 0x01, 0x30, 0x3A, 0x00})});
    EXPECT_EQ(tarn->mode(), "controller");
    EXPECT_EQ(state.adapterDevice, nullptr);
    EXPECT_EQ(tarn->openHandles(), 0);
    EXPECT_GE(clock.NowMs(), tarn->controllerComebackMs);
    EXPECT_LT(clock.NowMs(), tarn->controllerComebackMs + kControllerPollMs + 1);
    EXPECT_NE(gTrace.find("<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n"),
              std::string::npos);
    EXPECT_TRUE(window.notices.empty());
}

TEST_F(AdapterTest, Cmd30WaitsForTheControllerThirtySecondsAtMost) {
    SimMiraDevice mira(bus, "app");
    SimMiraDevice tarn(bus, "tarn-update");
    tarn->controllerComebackMs = 60000;
    OnTarnCmd30();
    EXPECT_GE(clock.NowMs(), kControllerWaitLimitMs);
    EXPECT_LT(clock.NowMs(), kControllerWaitLimitMs + 2 * kControllerPollMs);
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (cmd30)"});
    EXPECT_EQ(window.notices[0].text,
              "VIDPID_XBOX (045e,02d1) did not appear within 30 s after cmd30: reconnect the "
              "adapter, then try again");

    // Without the TARN adapter: its not-found notice, and no second one when the wait runs out.
    window.notices.clear();
    bus.Detach(tarn.model());
    OnTarnCmd30();
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (cmd30)"});
    EXPECT_EQ(window.notices[0].text, "TARN_UPGB_VIDPID (2f7b,1cf?) NOT FOUND");
}

TEST_F(AdapterTest, CommandsAfterAC0WaitStopWhenItFails) {
    SimMiraDevice adapter(bus, "app");
    adapter->ApplyFault("never-c0");
    OnQuitB();
    OnTarnCmd30();
    EXPECT_TRUE(adapter->commands.empty());
    EXPECT_EQ(NoticeTitles(), (std::vector<std::string>{"ERROR (wait C0)", "ERROR (wait C0)"}));
    EXPECT_EQ(clock.NowMs(), 2 * kWaitC0LimitMs);
}

// ---- UpdateB ----

// One 16-byte record between an address line and the end of the file.
constexpr char kOneRecord[] =
    ":020000040000FA\n:10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\n";

class UpdateBTest : public AdapterTest {
  protected:
    // The adapter open in adapterDevice, as UpdateB leaves it before the packages.
    SimMiraModel& OpenAdapter(SimHidBus& onBus) {
        device = std::make_unique<SimMiraDevice>(onBus, "app");
        SearchInto(state.adapterDevice, VIDPID_MIRA);
        gTrace.clear();
        return device->model();
    }
    std::unique_ptr<SimMiraDevice> device;
};

TEST_F(UpdateBTest, OnePackageTracedFromTheTextToTheBurn) {
    SimMiraModel& adapter = OpenAdapter(bus);
    EXPECT_EQ(SendHexTextB(kOneRecord), 1);
    EXPECT_EQ(gTrace,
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
    ASSERT_EQ(adapter.commands.size(), 2u);
    EXPECT_EQ(adapter.commands[0],
              Report32({0x05, 0x02, 0x12, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                        0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x91, 0x00}));
    EXPECT_EQ(adapter.commands[1], Report32({0x05, 0x03, 0x01, 0x42, 0x4B, 0x00}));
    EXPECT_TRUE(window.notices.empty());
}

TEST_F(UpdateBTest, TheBuiltInImageArrivesWholeAndTheCompletePageFollows) {
    SimMiraDevice adapter(bus, "app");
    OnUpdateB();
    EXPECT_EQ(state.STATUS_OF_PNG, Complete);
    EXPECT_NE(gTrace.find("OnPaint(), STATUS_OF_PNG:20"), std::string::npos);
    EXPECT_TRUE(window.notices.empty());

    // Cross-check with the loader path's reader: package k carries image bytes 16k to 16k + 15
    // at address 16k.
    HexImage image;
    ASSERT_TRUE(ReadHexImage(kFwSourceRc, kUpdateBHexIdDefault, image));
    const auto& packages = adapter->packages;
    ASSERT_EQ(packages.size() * 16, image.bytes.size());
    for (size_t k = 0; k < packages.size(); ++k) {
        const Bytes& p = packages[k];
        ASSERT_EQ(p[3] | p[4] << 8, static_cast<int>(16 * k)) << k;
        ASSERT_TRUE(std::equal(p.begin() + 5, p.begin() + 21, image.bytes.begin() + 16 * k)) << k;
    }
    EXPECT_EQ(adapter->burnCount(), 1);
    EXPECT_EQ(CountOf(gTrace, " CheckSum Fail!"), 0);
}

TEST_F(UpdateBTest, ProgressFollowsThePackageCounter) {
    struct Case {
        int uiActive;
        std::map<size_t, int> afterPackage;  // package k written: STATUS_OF_PNG or the bar
    };
    const Case cases[] = {
        {1, {{23, 0}, {24, 1}, {473, 18}, {474, 19}, {1758, 19}}},
        {0, {{4, 1}, {24, 5}, {474, 95}, {499, 100}, {1758, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiActive);
        SimHidBus caseBus(clock);
        platform().hid = &caseBus;
        SimMiraModel& adapter = OpenAdapter(caseBus);
        state.uiActive = c.uiActive;
        state.STATUS_OF_PNG = 0;
        // The transfer pumps messages after every write: a timer of period 0 ticks at every pump.
        std::map<size_t, int> seen;
        window.onTimer = [&] {
            seen[adapter.packages.size()] =
                c.uiActive ? state.STATUS_OF_PNG : window.progressPosition;
        };
        window.StartTimer(0);
        const char* text;
        size_t length;
        ASSERT_TRUE(LoadBuiltInHex(kUpdateBHexIdDefault, text, length));
        EXPECT_EQ(SendHexTextB(std::string_view(text, length)), 1);
        for (const auto& [k, shown] : c.afterPackage) EXPECT_EQ(seen[k], shown) << k;
        EXPECT_EQ(window.progressVisible, c.uiActive == 0);
        window.StopTimer();
        state.adapterDevice.reset();
    }
    platform().hid = &bus;
}

TEST_F(UpdateBTest, RepeatedWritesOfOnePackage) {
    struct Case {
        const char* name;
        SimEchoFault fault;
        int result;
        int writes;       // of the one package
        int others;       // reports read that were no package reply
        int lostLimits;   // "LOST STATUS over limit" lines
        int sumFailures;  // "CheckSum Fail!" lines
        const char* notice;
    };
    using E = SimEchoFault;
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
         "then run UPDATE B again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimHidBus caseBus(clock);
        platform().hid = &caseBus;
        SimMiraModel& adapter = OpenAdapter(caseBus);
        adapter.echoFaults = {c.fault};
        window.notices.clear();
        state.STATUS_OF_PNG = 0;

        EXPECT_EQ(SendHexTextB(kOneRecord), c.result);
        EXPECT_EQ(static_cast<int>(adapter.packages.size()), c.writes);
        for (const Bytes& p : adapter.packages) EXPECT_EQ(p, adapter.packages[0]);
        EXPECT_EQ(CountOf(gTrace,
                          " Readfile() returned OK, but it's not status, retry until "
                          "01 02 12 ...\n"),
                  c.others);
        EXPECT_EQ(CountOf(gTrace, "LOST STATUS over limit (>100), retry ...\n"), c.lostLimits);
        EXPECT_EQ(CountOf(gTrace, " CheckSum Fail! try again ...\n"), c.sumFailures);
        EXPECT_EQ(CountOf(gTrace, " Run_WriteFileB() returned OK\n"), c.writes);
        if (c.notice) {
            ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
            EXPECT_EQ(window.notices[0].text, c.notice);
            EXPECT_EQ(state.STATUS_OF_PNG, Failed);
            EXPECT_EQ(adapter.burnCount(), 0);
        } else {
            EXPECT_TRUE(window.notices.empty());
            EXPECT_EQ(adapter.burnCount(), 1);
        }
        state.adapterDevice.reset();
    }
    platform().hid = &bus;
}

TEST_F(UpdateBTest, D0CountsOnlyInTheFirst301Reports) {
    for (int d0In : {301, 302}) {
        SCOPED_TRACE(d0In);
        SimHidBus caseBus(clock);
        platform().hid = &caseBus;
        SimMiraModel& adapter = OpenAdapter(caseBus);
        adapter.d0InReport = d0In;
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(SendHexTextB(kOneRecord), d0In == 301 ? 1 : 0);
        // 301 reports are each followed by 500 ms; the 302nd ends the run at once.
        EXPECT_GE(clock.NowMs() - start, 301 * kD0PauseMs);
        EXPECT_LT(clock.NowMs() - start, 301 * kD0PauseMs + 1000);
        EXPECT_EQ(adapter.statusReportsSinceBurn(), d0In);
        EXPECT_EQ(CountOf(gTrace, " Too many lost status happend when waiting 0xd0\n"),
                  d0In == 301 ? 0 : 1);
        EXPECT_TRUE(window.notices.empty());
        state.adapterDevice.reset();
    }
    platform().hid = &bus;
}

TEST_F(UpdateBTest, EveryFailureEndsTheRunWithItsNotice) {
    struct Case {
        const char* name;
        std::function<void(SimMiraModel&)> fault;
        const char* text;
        int burns;
        uint64_t atLeastMs;   // how long the run took at least
        bool traced = false;  // the notice text is traced too
    };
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
         "package: reconnect it, then run UPDATE B again",
         0, kC4WaitLimitMs},
        {"01 01 03 in the D0 wait", [](SimMiraModel& a) { a.notReadyWhileBurning = true; },
         "CheckStatus()", 1, 0},
        {"a failed read in the D0 wait",
         [](SimMiraModel& a) {
             a.AddFault({SimFaultKind::FailRead, 4});
         },
         "CheckStatus()", 1, 0},
        {"silence in the D0 wait", [](SimMiraModel& a) { a.ApplyFault("hang-burning"); },
         "the adapter sent no status within 5 s while it burned the firmware: reconnect it, "
         "then run UPDATE B again",
         1, kAdapterReplyLimitMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimHidBus caseBus(clock);
        platform().hid = &caseBus;
        SimMiraModel& adapter = OpenAdapter(caseBus);
        c.fault(adapter);
        window.notices.clear();
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(SendHexTextB(kOneRecord), 0);
        ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
        EXPECT_EQ(window.notices[0].text, c.text);
        EXPECT_EQ(adapter.burnCount(), c.burns);
        EXPECT_GE(clock.NowMs() - start, c.atLeastMs);
        EXPECT_LT(clock.NowMs() - start, c.atLeastMs + 1000);
        EXPECT_EQ(gTrace.find(c.text) != std::string::npos, c.traced);
        state.adapterDevice.reset();
    }
    platform().hid = &bus;
}

TEST_F(UpdateBTest, AnAdapterThatNeverAnswersAPackage) {
    auto silent = Plug(VIDPID_MIRA);
    SearchInto(state.adapterDevice, VIDPID_MIRA);
    EXPECT_EQ(SendHexTextB(kOneRecord), 0);
    EXPECT_EQ(clock.NowMs(), kAdapterReplyLimitMs);
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
    EXPECT_EQ(window.notices[0].text,
              "no answer to package 1 within 5 s: reconnect the adapter, then run UPDATE B again");
    EXPECT_EQ(silent->written.size(), 1u);
}

TEST_F(UpdateBTest, ATextWithoutPackageLinesGoesStraightToTheC4Wait) {
    auto adapter = Plug(VIDPID_MIRA);
    adapter->Send(StatusReport(0xC4));
    adapter->ScriptReply(StatusReport(0xD0));  // to burnB
    SearchInto(state.adapterDevice, VIDPID_MIRA);
    // The end-of-file record, a 14-byte record with "\r" (40 characters), an address record.
    EXPECT_EQ(SendHexTextB(":00000001FF\n:0E0000000102030405060708090A0B0C0D0E2B\r\n"
                           ":020000040000FA\n\n\n"),
              1);
    EXPECT_EQ(adapter->written, std::vector<Bytes>{Report32({0x05, 0x03, 0x01, 0x42, 0x4B, 0x00})});
}

TEST_F(UpdateBTest, UpdateBWithoutAdapterOrFirmwareSendsNothing) {
    EXPECT_EQ(UpdateB(), 0);
    ASSERT_EQ(NoticeTitles(), std::vector<std::string>{"ERROR (UpdateB)"});
    EXPECT_EQ(window.notices[0].text, "VIDPID (2f7b,1cf?) not found");

    SimMiraDevice adapter(bus, "app");
    updateBHexId = 0;  // no built-in image has that id
    window.notices.clear();
    state.STATUS_OF_PNG = Welcome;
    OnUpdateB();
    EXPECT_EQ(NoticeTitles(), (std::vector<std::string>{"ERROR", "ERROR (UpdateB)"}));
    EXPECT_EQ(window.notices[1].text,
              "the built-in firmware 0 is missing: nothing was sent and the adapter keeps its "
              "firmware; choose an image with 16-byte records for UPDATE B");
    EXPECT_TRUE(adapter->commands.empty());
    EXPECT_EQ(state.STATUS_OF_PNG, 0);  // OnUpdateB paints nothing after a failure
}

}  // namespace
}  // namespace mira::test
