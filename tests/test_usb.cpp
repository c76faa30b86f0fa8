// The device search, role handles, report I/O, product identification, the simulated bus and
// the report-ID layout of the hidapi transport.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/adapter_session.h"
#include "base/trace_log.h"
#include "modes/loader_mode.h"
#include "sim/sim_hid_bus.h"
#include "tests/fixture.h"
#include "usb/device_ids.h"
#include "usb/hid_report_layout.h"
#include "usb/open_device.h"
#include "usb/report_io.h"

namespace mira::test {
namespace {

// Runs the device search, the role handles, report reads and writes and the adapter identification
// against a simulated bus, and compares handles, pump counts and the exact trace text. Time is the
// fixture's clock, which moves when a wait or a test advances it, so delays are checked to the
// millisecond. A handler posted to the window runs inside a search's pump, which is how tests
// change or inspect the bus in the middle of a search. The trace collects in gTrace, which is
// cleared before each stretch to be compared. The last tests need no bus and check report-ID
// detection and input buffers on plain bytes.
std::string gTrace;

// Appends, so that the lines of several calls can be compared as one string in the order they were
// written.
void TraceInto(const char* text) {
    gTrace += text;
}

// Holds one bus and one run per test. Tests that go through a table of cases build a bus of their
// own for each case where leftovers would disturb the result.
class UsbTest : public CoreFixture {
  protected:
    // The base is set up first, then pointed at this test's bus, so that the fixture's wizard
    // searches the same devices. gTrace outlives a test and must be emptied here.
    void SetUp() override {
        CoreFixture::SetUp();
        UseBus(&bus);
        gTrace.clear();
        debugOutput = TraceInto;
    }

    // Devices are listed in the order they are plugged in, which the tests on first matches rely
    // on. The pointer returned lets a test count open handles and change the device later.
    std::shared_ptr<SimGenericDevice> Plug(VidPid id) {
        return bus.Attach(std::make_shared<SimGenericDevice>(id.vid, id.pid));
    }

    // Declared before own, which takes its address: members are built in this order and destroyed
    // in reverse, so the bus outlives the run that uses it.
    SimHidBus bus{clock};
    // The search's own run: the fixture's clock and window, this bus, the trace into gTrace.
    OwnContext own{OwnSeams(&bus, TraceInto)};
    // The same run as own, under the type the search functions take; own itself is needed to reach
    // its search records.
    Context& ctx = own;
};

// The index of the device a handle is open on, -1 for none.
int HandleOwner(const std::vector<std::shared_ptr<SimGenericDevice>>& devices) {
    // Becomes -2 when more than one device is open, which matches no expected index, so a handle
    // left open on a second device fails the test instead of hiding behind the first.
    int owner = -1;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i]->openHandles() > 0) owner = owner == -1 ? int(i) : -2;
    return owner;
}

constexpr VidPid kXbox02FF = VIDPID_XBOX_ALT_02FF;
constexpr VidPid kXbox028E = VIDPID_XBOX_ALT_028E;

// One search on a bus of its own, with everything it should leave behind: the handle, the number
// of pumps and the whole trace.
struct SearchCase {
    const char* name;
    std::vector<VidPid> present;  // in enumeration order
    // A held device is still listed but cannot be opened, so the search has to go on to the next
    // entry.
    int held;                     // index held exclusively by another program, -1 none
    VidPid request;
    int found;  // index of the device found, -1 none
    // One pump for each entry looked at up to the find, and one even when the vendor has no entry:
    // a held first device and a find on the second make 2, three non-matching entries make 3, an
    // empty bus makes 1.
    int pumps;
    // Empty when nothing is found. An exact match is logged in lower-case hex, an alternative
    // product in upper case inside a heading.
    const char* trace;
};

// The alternatives work one way only: a request for 02D1 also takes 028E and 02FF, while a request
// for either of those takes nothing but itself. Listing order beats exactness, so an alternative
// listed before a free 02D1 is the one opened.
TEST_F(UsbTest, OpenDeviceUsbTakesTheFirstMatchInListingOrder) {
    const SearchCase cases[] = {
        {"same pair twice: the first",
         {VIDPID_MIRA, VIDPID_MIRA},
         -1,
         VIDPID_MIRA,
         0,
         1,
         " OpenDeviceUsb( 2f7b, 0ef1) Success\n"},
        {"02D1 takes 028E",
         {kXbox028E},
         -1,
         VIDPID_XBOX,
         0,
         1,
         "<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>\n"},
        {"02D1 takes 02FF",
         {kXbox02FF},
         -1,
         VIDPID_XBOX,
         0,
         1,
         "<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n"},
        {"an alternative listed first wins",
         {kXbox028E, VIDPID_XBOX},
         -1,
         VIDPID_XBOX,
         0,
         1,
         "<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>\n"},
        {"02D1 itself",
         {kXbox02FF, VIDPID_XBOX},
         0,
         VIDPID_XBOX,
         1,
         2,
         " OpenDeviceUsb( 045e, 02d1) Success\n"},
        {"028E does not take 02D1", {VIDPID_XBOX}, -1, kXbox028E, -1, 1, ""},
        {"02FF does not take 028E", {kXbox028E}, -1, kXbox02FF, -1, 1, ""},
        {"MIRA while the loader runs", {VIDPID_LDROM}, -1, VIDPID_MIRA, -1, 1, ""},
        {"the vendor's other product", {TARN_UPGB_VIDPID}, -1, VIDPID_MIRA, -1, 1, ""},
        {"another vendor's same product", {{0x1234, 0x0EF1}}, -1, VIDPID_MIRA, -1, 1, ""},
        {"held device passed over",
         {VIDPID_LDROM, VIDPID_LDROM},
         0,
         VIDPID_LDROM,
         1,
         2,
         " OpenDeviceUsb( 0416, a316) Success\n"},
        {"only a held device", {VIDPID_LDROM}, 0, VIDPID_LDROM, -1, 1, ""},
        {"nothing at all", {}, -1, VIDPID_LDROM, -1, 1, ""},
        {"three others listed",
         {TARN_UPGB_VIDPID, TARN_UPGB_VIDPID, TARN_UPGB_VIDPID},
         -1,
         VIDPID_MIRA,
         -1,
         3,
         ""},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus for each case keeps earlier devices out of the listing and starts
        // enumerateCount at zero.
        SimHidBus caseBus(clock);
        OwnContext run{OwnSeams(&caseBus, TraceInto)};
        std::vector<std::shared_ptr<SimGenericDevice>> devices;
        for (VidPid id : c.present)
            devices.push_back(caseBus.Attach(std::make_shared<SimGenericDevice>(id.vid, id.pid)));
        if (c.held >= 0) devices[c.held]->SetHeldExclusively(true);
        gTrace.clear();
        // The window is shared by all the cases, so only the difference counts.
        const int pumpsBefore = window.pumpCount;

        // The handle has to live until HandleOwner has looked; once it is dropped, no device
        // counts as open.
        DeviceHandle h = OpenDeviceUsb(run, c.request.vid, c.request.pid);

        EXPECT_EQ(h != nullptr, c.found >= 0);
        EXPECT_EQ(HandleOwner(devices), c.found);
        EXPECT_EQ(gTrace, c.trace);
        // The bus is listed once per search, also when the first match cannot be opened.
        EXPECT_EQ(caseBus.enumerateCount(), 1);
        EXPECT_EQ(window.pumpCount - pumpsBefore, c.pumps);
        EXPECT_TRUE(window.notices.empty());
    }
}

TEST_F(UsbTest, DeviceLeavingBetweenListingAndOpeningIsPassedOver) {
    // Both are in the listing when the search takes it; the first is gone by the time it is
    // opened, so the second must be tried.
    auto first = Plug(VIDPID_MIRA);
    auto second = Plug(VIDPID_MIRA);
    // The pump before the first entry runs a handler that unplugs it.
    window.Post([&] { bus.Detach(*first); });
    DeviceHandle h = OpenDeviceUsb(ctx, VIDPID_MIRA.vid, VIDPID_MIRA.pid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(second->openHandles(), 1);

    h.reset();
    // Now the only listed entry vanishes, so the search ends with no handle and adds nothing to
    // the trace, which still holds the first find alone.
    window.Post([&] { bus.Detach(*second); });
    EXPECT_EQ(OpenDeviceUsb(ctx, VIDPID_MIRA.vid, VIDPID_MIRA.pid), nullptr);
    EXPECT_EQ(gTrace, " OpenDeviceUsb( 2f7b, 0ef1) Success\n");
}

// A node this user may not open is named once in the run's log, however often the run searches;
// it is the run's own record: another run on the same bus keeps its own, and a find forgets it.
TEST_F(UsbTest, ADeniedNodeIsTheRunsOwnRecordAndNamedOnce) {
    // The node is present but refuses to open, unlike a missing device: the search returns no
    // handle in both cases, and the record is what tells them apart.
    auto adapter = Plug(VIDPID_MIRA);
    adapter->SetAccessDenied(true);
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(OpenDeviceUsb(ctx, VIDPID_MIRA.vid, VIDPID_MIRA.pid), nullptr);
    // The record is kept by identity: the denial is found under the adapter's pair and not under
    // the loader's.
    const DeniedNode* denied = own.search.DeniedNodeFor(VIDPID_MIRA);
    ASSERT_NE(denied, nullptr);
    EXPECT_EQ(denied->error, kHidErrorAccessDenied);
    EXPECT_EQ(own.search.DeniedNodeFor(VIDPID_LDROM), nullptr);
    // Built from the recorded path and strerror, as both can differ between systems. Comparing the
    // whole trace also proves that three searches gave one line.
    const std::string named = " OpenDeviceUsb( 2f7b, 0ef1): " + denied->path +
                              " may not be opened by this user (" +
                              std::strerror(kHidErrorAccessDenied) + ", error 13)\n";
    EXPECT_EQ(gTrace, named);

    // A second run on the same bus, without TraceInto, so its own message about the node does not
    // reach gTrace.
    OwnContext other{OwnSeams(&bus)};
    EXPECT_EQ(other.search.DeniedNodeFor(VIDPID_MIRA), nullptr);
    EXPECT_EQ(OpenDeviceUsb(other, VIDPID_MIRA.vid, VIDPID_MIRA.pid), nullptr);
    EXPECT_NE(other.search.DeniedNodeFor(VIDPID_MIRA), nullptr);
    EXPECT_EQ(gTrace, named);  // the other run's log is not this one's

    adapter->SetAccessDenied(false);
    gTrace.clear();
    EXPECT_NE(OpenDeviceUsb(ctx, VIDPID_MIRA.vid, VIDPID_MIRA.pid), nullptr);
    EXPECT_EQ(own.search.DeniedNodeFor(VIDPID_MIRA), nullptr);
    // The other run has not searched since access was given, so its record stays until it finds
    // the device itself.
    EXPECT_NE(other.search.DeniedNodeFor(VIDPID_MIRA), nullptr);
    EXPECT_EQ(gTrace, " OpenDeviceUsb( 2f7b, 0ef1) Success\n");
}

// The role must be empty before the new search begins, or the old device would stay open while its
// successor is looked for.
TEST_F(UsbTest, SearchIntoClosesTheOldHandleBeforeSearching) {
    auto loader = Plug(VIDPID_LDROM);
    auto adapter = Plug(VIDPID_MIRA);
    DeviceHandle role;
    EXPECT_TRUE(SearchInto(ctx, role, VIDPID_LDROM));
    EXPECT_EQ(loader->openHandles(), 1);

    // Starts at -1 so that the expected 0 also proves that the handler ran during the search.
    int loaderHandlesDuringSearch = -1;
    window.Post([&] { loaderHandlesDuringSearch = loader->openHandles(); });
    EXPECT_TRUE(SearchInto(ctx, role, VIDPID_MIRA));
    EXPECT_EQ(loaderHandlesDuringSearch, 0);
    EXPECT_EQ(adapter->openHandles(), 1);

    // A failed search does not bring the old handle back: the role ends up empty and the adapter
    // is closed.
    EXPECT_FALSE(SearchInto(ctx, role, TARN_UPGB_VIDPID));
    EXPECT_EQ(role, nullptr);
    EXPECT_EQ(adapter->openHandles(), 0);
    EXPECT_FALSE(SearchInto(ctx, role, TARN_UPGB_VIDPID));  // closing none is harmless
}

// Follows a device that leaves as the loader and returns as the adapter, with the caller simply
// searching again until it is there.
TEST_F(UsbTest, PacedSearchWaitsOutAnIdentityChangeWithoutSpinning) {
    auto device = Plug(VIDPID_LDROM);
    DeviceHandle role;
    EXPECT_TRUE(SearchIntoPaced(ctx, role, VIDPID_LDROM));
    EXPECT_EQ(clock.NowMs(), 0u);  // a find does not pause

    role.reset();
    // From here the device is on the bus under neither identity until 800 ms have passed.
    device->SwitchTo(VIDPID_MIRA.vid, VIDPID_MIRA.pid, 800);
    int searches = 1;
    while (!SearchIntoPaced(ctx, role, VIDPID_MIRA)) {
        // Bounds the loop, so a search that never finds the device, or never moves the clock,
        // fails the test instead of hanging it.
        ASSERT_LT(searches, 100);
        ++searches;
    }
    EXPECT_GE(clock.NowMs(), 800u);
    // The find may come late by less than one pause, since the device can appear just after a
    // search.
    EXPECT_LT(clock.NowMs(), 800u + kSearchPauseMs);
    EXPECT_EQ(searches, 17);                // 16 pauses of 50 ms, then the find
    EXPECT_GT(window.pumpCount, searches);  // the pauses pump too
}

TEST_F(UsbTest, ReportIoOnNoneFailsAtOnceAndLeavesTheBuffer) {
    DeviceHandle none;
    uint8_t buffer[65];
    // A fill value that shows any byte written by a call that should have touched nothing.
    std::memset(buffer, 0xA5, sizeof buffer);
    EXPECT_FALSE(WriteReport(none, buffer, sizeof buffer));
    const HidReadResult r = ReadReport(none, buffer, sizeof buffer, 5000);
    EXPECT_EQ(r.status, HidReadStatus::Error);
    // The read had a limit of 5000 ms, yet no time passed: an empty handle is refused before any
    // waiting.
    EXPECT_EQ(clock.NowMs(), 0u);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xA5);
}

// The clock carries on through the steps, so each expected time adds up from the one before: 30,
// then 130, then 630.
TEST_F(UsbTest, ReadsTakeDueReportsAndTimeOutOnTheClock) {
    auto device = Plug(VIDPID_LDROM);
    DeviceHandle h = OpenDeviceUsb(ctx, VIDPID_LDROM.vid, VIDPID_LDROM.pid);
    std::vector<uint8_t> packet(65, 0);
    // Byte 0 is the report ID, zero here, so the packet's own data starts at byte 1 and 64 bytes
    // of data make a report of 65.
    packet[1] = 0xA0;
    std::vector<uint8_t> reply(65, 0x11);
    reply[0] = 0;
    // The reply falls due 30 ms after the write that triggers it.
    device->ScriptReply(reply, 30);

    ASSERT_TRUE(WriteReport(h, packet.data(), packet.size()));
    ASSERT_EQ(device->written.size(), 1u);
    EXPECT_EQ(device->written[0], packet);

    uint8_t rx[256];
    // Filled with a marker so that the checks below can tell bytes the read placed from bytes it
    // left alone.
    std::memset(rx, 0xEE, sizeof rx);
    HidReadResult r = ReadReport(h, rx, sizeof rx, 100);
    EXPECT_EQ(r.status, HidReadStatus::Ok);
    EXPECT_EQ(r.length, 65u);
    EXPECT_EQ(clock.NowMs(), 30u);  // woke when the report was due, not at the limit
    EXPECT_EQ(std::vector<uint8_t>(rx, rx + 65), reply);
    EXPECT_EQ(rx[65], 0xEE);  // past the report: untouched

    std::memset(rx, 0xEE, sizeof rx);
    r = ReadReport(h, rx, sizeof rx, 100);
    EXPECT_EQ(r.status, HidReadStatus::Timeout);
    // 30 ms from the first read plus the full limit of 100 ms, as no further report was due.
    EXPECT_EQ(clock.NowMs(), 130u);
    EXPECT_EQ(rx[0], 0xEE);

    // A report longer than the buffer is cut; a read without a limit waits for what will come.
    device->Send(std::vector<uint8_t>(64, 0x01), 500);
    // Half of the 64 bytes sent. The report falls due at 130 + 500 = 630 ms, and the limit of -1
    // lets the read wait that long.
    uint8_t small[32];
    r = ReadReport(h, small, sizeof small, -1);
    EXPECT_EQ(r.status, HidReadStatus::Ok);
    EXPECT_EQ(r.length, 32u);
    EXPECT_EQ(clock.NowMs(), 630u);
    // ...and fails, instead of hanging, when nothing ever will.
    EXPECT_EQ(ReadReport(h, small, sizeof small, -1).status, HidReadStatus::Error);
}

// A device that can be told to leave the bus later.
class LeavingDevice : public SimGenericDevice {
  public:
    using SimGenericDevice::SimGenericDevice;
    // The departure happens on the simulated clock, so a read that is already waiting can be
    // interrupted by it.
    void LeaveIn(uint32_t ms) {
        Schedule(ms, [this] { Leave(); });
    }
};

// Covers both ways a device can go from under an open handle: leaving the bus for good, and
// changing its identity.
TEST_F(UsbTest, HandlesOnADeviceThatLeftFailWithoutHanging) {
    auto device = bus.Attach(std::make_shared<LeavingDevice>(VIDPID_MIRA.vid, VIDPID_MIRA.pid));
    DeviceHandle h = OpenDeviceUsb(ctx, VIDPID_MIRA.vid, VIDPID_MIRA.pid);
    uint8_t rx[64] = {};

    // Due during the read below, which has a limit of 5000 ms and must come back at 100 with an
    // error, not a timeout.
    device->LeaveIn(100);
    EXPECT_EQ(ReadReport(h, rx, sizeof rx, 5000).status, HidReadStatus::Error);
    EXPECT_EQ(clock.NowMs(), 100u);  // failed when it left, not at the limit
    const uint8_t report[32] = {0x05};
    EXPECT_FALSE(WriteReport(h, report, sizeof report));
    EXPECT_EQ(h->LastErrorCode(), kSimErrorGone);

    // Back under another identity: the old handle stays dead, only a new search reaches it.
    bus.Detach(*device);
    bus.Attach(device);
    DeviceHandle old = OpenDeviceUsb(ctx, VIDPID_MIRA.vid, VIDPID_MIRA.pid);
    ASSERT_NE(old, nullptr);
    // For the next 300 ms the device is on the bus under neither identity. The old handle fails at
    // once, and a search for the new pair finds nothing until the time is up.
    device->SwitchTo(TARN_UPGB_VIDPID.vid, TARN_UPGB_VIDPID.pid, 300);
    EXPECT_FALSE(WriteReport(old, report, sizeof report));
    EXPECT_EQ(ReadReport(old, rx, sizeof rx, 1000).status, HidReadStatus::Error);
    EXPECT_EQ(OpenDeviceUsb(ctx, TARN_UPGB_VIDPID.vid, TARN_UPGB_VIDPID.pid), nullptr);
    clock.Advance(300);
    EXPECT_NE(OpenDeviceUsb(ctx, TARN_UPGB_VIDPID.vid, TARN_UPGB_VIDPID.pid), nullptr);
    // The device is back, but under another identity, and a handle from before the switch does not
    // come to life again.
    EXPECT_FALSE(WriteReport(old, report, sizeof report));
}

// Listing twice with no change in between must give the same order, because the search takes the
// first match.
TEST_F(UsbTest, ListingIsStableFilteredAndFollowsIdentityChanges) {
    auto a = Plug(VIDPID_MIRA);
    Plug(VIDPID_LDROM);
    auto c = Plug(TARN_UPGB_VIDPID);
    auto ids = [&] {
        std::vector<uint16_t> pids;
        // Filtered by vendor: the loader has vendor 0x0416, so it is missing from this list
        // although it is plugged in.
        for (const auto& i : bus.Enumerate(0x2F7B)) pids.push_back(i.productId);
        return pids;
    };
    EXPECT_EQ(ids(), (std::vector<uint16_t>{0x0EF1, 0x1CF7}));
    EXPECT_EQ(ids(), (std::vector<uint16_t>{0x0EF1, 0x1CF7}));
    // Both devices leave at once and return at different times: c as 0EF1 after 10 ms, a under the
    // loader's vendor after 50. The list is therefore empty, then holds c alone, and at 50 ms the
    // loader's vendor has two devices.
    a->SwitchTo(VIDPID_LDROM.vid, VIDPID_LDROM.pid, 50);
    c->SwitchTo(VIDPID_MIRA.vid, VIDPID_MIRA.pid, 10);
    EXPECT_TRUE(ids().empty());
    clock.Advance(10);
    EXPECT_EQ(ids(), (std::vector<uint16_t>{0x0EF1}));
    clock.Advance(40);
    EXPECT_EQ(bus.Enumerate(0x0416).size(), 2u);
}

// Answers each output report with {0x01, report[1]} after 10 ms.
class EchoDevice : public SimDevice {
  public:
    EchoDevice() : SimDevice(0x2F7B, 0x0EF1) {}

  protected:
    void OnOutputReport(const uint8_t* report, size_t) override {
        // Echoing the byte shows which write a reply belongs to, so a late or skipped reply can be
        // seen. The 10 ms are well inside the read limit of 100.
        QueueInput({0x01, report[1]}, 10);
    }
};

struct FaultCase {
    const char* name;
    // Faults count from 1 within one device. The third value is how many times the fault strikes:
    // one if left out, and 0 for every time from there on.
    SimFault fault;
    const char* outcome;  // per exchange: the echoed byte, T timeout, E read error, W write failed
};

// A failed read leaves its reply queued, so the third read gets 2, while a dropped reply is gone
// and the third read gets 3. A reply delayed by 150 ms misses the 100 ms limit and arrives in the
// third read. Corruption flips the bits of byte 1: 2 with 0xFF gives fd.
TEST_F(UsbTest, FaultHooksShapeTheExchanges) {
    const FaultCase cases[] = {
        {"fail the 2nd write", {SimFaultKind::FailWrite, 2}, "1 W 3"},
        {"fail writes from the 2nd on", {SimFaultKind::FailWrite, 2, 0}, "1 W W"},
        {"unplug at the 2nd write", {SimFaultKind::UnplugAtWrite, 2}, "1 W W"},
        {"fail the 2nd read", {SimFaultKind::FailRead, 2}, "1 E 2"},
        {"drop the 2nd reply", {SimFaultKind::DropReply, 2}, "1 T 3"},
        {"delay the 2nd reply", {SimFaultKind::DelayReply, 2, 1, 150}, "1 T 2"},
        {"corrupt the 2nd reply", {SimFaultKind::CorruptReply, 2, 1, 0, 1, 0xFF}, "1 fd 3"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so its writes, reads and replies are counted from 1 again.
        auto device = bus.Attach(std::make_shared<EchoDevice>());
        device->AddFault(c.fault);
        DeviceHandle h = bus.Open(bus.Enumerate(0x2F7B).back());
        ASSERT_NE(h, nullptr);
        std::string outcome;
        for (uint8_t k = 1; k <= 3; ++k) {
            if (!outcome.empty()) outcome += ' ';
            const uint8_t report[32] = {0x05, k};
            if (!WriteReport(h, report, sizeof report)) {
                outcome += 'W';
                // No reply is expected for a write that failed, so the exchange ends with its one
                // letter and no read.
                continue;
            }
            uint8_t rx[64] = {};
            const HidReadResult r = ReadReport(h, rx, sizeof rx, 100);
            if (r.status == HidReadStatus::Ok) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%x", rx[1]);
                outcome += hex;
            } else {
                outcome += r.status == HidReadStatus::Timeout ? 'T' : 'E';
            }
        }
        EXPECT_EQ(outcome, c.outcome);
        // Closed and taken off the bus, so that the next case finds only its own device in the
        // listing.
        h.reset();
        bus.Detach(*device);
    }
}

struct IdentifyCase {
    const char* name;
    std::vector<VidPid> present;
    // Non-zero silences the notice of success only; the error about an unknown product is shown
    // either way.
    int uiActive;
    int loaderFoundBefore;
    bool found;
    int owner;  // index of the device adapterDevice is open on, -1 none
    // Becomes 1 when the loader is what was found. With an adapter present it keeps the value it
    // had, so a 1 from earlier remains 1.
    int loaderFoundAfter;
    std::vector<RecordedNotice> notices;
    const char* trace;
};

// The adapter is preferred: with the loader listed first and the adapter second, the adapter is
// opened and the loader is not. A loader on its own also counts as found and is opened in
// adapterDevice, with loaderFound telling the two apart. Other products give false, no handle and
// an error notice.
TEST_F(UsbTest, IdentificationTellsAdapterFromLoader) {
    const RecordedNotice ok{"ok", "Found Quarn MIRA Adapter", NoticeIcon::Information, true};
    const RecordedNotice unknown{"ERROR (in findUsb)", "VIDPID Uknow", NoticeIcon::Error, true};
    const char* miraLines = " OpenDeviceUsb( 2f7b, 0ef1) Success\n findUsbProduct(): MIRA Family\n";
    const IdentifyCase cases[] = {
        {"adapter, wizard presentation", {VIDPID_MIRA}, 1, 0, true, 0, 0, {}, miraLines},
        {"adapter, engineering", {VIDPID_MIRA}, 0, 0, true, 0, 0, {ok}, miraLines},
        {"adapter beside the loader", {VIDPID_LDROM, VIDPID_MIRA}, 1, 0, true, 1, 0, {}, miraLines},
        {"loaderFound is never cleared", {VIDPID_MIRA}, 1, 1, true, 0, 1, {}, miraLines},
        {"loader alone",
         {VIDPID_LDROM},
         1,
         0,
         true,
         0,
         1,
         {},
         " OpenDeviceUsb( 0416, a316) Success\n"},
        {"TARN update mode alone", {TARN_UPGB_VIDPID}, 1, 0, false, -1, 0, {unknown}, ""},
        {"controller alone", {VIDPID_XBOX}, 1, 0, false, -1, 0, {unknown}, ""},
        {"nothing", {}, 0, 0, false, -1, 0, {unknown}, ""},
    };
    for (const IdentifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimHidBus caseBus(clock);
        OwnContext run{OwnSeams(&caseBus, TraceInto)};
        LoaderSession loader{run};
        AdapterSession adapter{run};
        ModeSwitch modes{loader, adapter};
        std::vector<std::shared_ptr<SimGenericDevice>> devices;
        for (VidPid id : c.present)
            devices.push_back(caseBus.Attach(std::make_shared<SimGenericDevice>(id.vid, id.pid)));
        // What an earlier identification left behind is closed first.
        auto earlier = caseBus.Attach(std::make_shared<SimGenericDevice>(0x1234, 0x0001));
        // Opened on another vendor's device, so that the identification cannot find it again and
        // any handle left on it must be the old one.
        adapter.adapterDevice = caseBus.Open(caseBus.Enumerate(0x1234).front());
        run.notices.uiActive = c.uiActive;
        modes.loaderFound = c.loaderFoundBefore;
        window.notices.clear();
        gTrace.clear();

        EXPECT_EQ(modes.findUsbProduct(), c.found);

        // Holds in the cases that find nothing too: the old handle is given up before the outcome
        // is known.
        EXPECT_EQ(earlier->openHandles(), 0);
        EXPECT_EQ(adapter.adapterDevice != nullptr, c.found);
        EXPECT_EQ(HandleOwner(devices), c.owner);
        EXPECT_EQ(modes.loaderFound, c.loaderFoundAfter);
        // The lengths must agree before the loop indexes both lists.
        ASSERT_EQ(window.notices.size(), c.notices.size());
        for (size_t i = 0; i < c.notices.size(); ++i) {
            EXPECT_EQ(window.notices[i].title, c.notices[i].title);
            EXPECT_EQ(window.notices[i].text, c.notices[i].text);
            EXPECT_EQ(window.notices[i].icon, c.notices[i].icon);
        }
        EXPECT_EQ(gTrace, c.trace);
    }
}

// Goes through the wizard instead of calling findUsbProduct directly, and works on the fixture's
// bus set in SetUp. A lone loader sets loaderFound and stays open afterwards, with no notice.
TEST_F(UsbTest, AskModeRunsTheIdentification) {
    auto loader = Plug(VIDPID_LDROM);
    wizard.OnAskMode();
    EXPECT_EQ(wizard.sessions.modes.loaderFound, 1);
    EXPECT_EQ(loader->openHandles(), 1);
    EXPECT_TRUE(window.notices.empty());
}

// ---- the report-ID layout of the hidapi transport ----

struct DescriptorCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // True if a Report ID item stands anywhere in the descriptor as an item of its own.
    bool numbered;
};

// The low two bits of a short item's first byte give its data size, with 3 meaning four bytes, so
// 0x26 skips two bytes and 0x27 four, and an 0x85 among them is data. A long item starts with
// 0xFE, its size and a tag: with size 2 the 0x85 lies inside it, with size 1 the 0x85 after it is
// a real item. An item cut off by the end does not count.
TEST(HidReportLayout, ReportIdsAreFoundByWalkingTheDescriptorItems) {
    const DescriptorCase cases[] = {
        {"loader: vendor page, 64 in, 64 out, no IDs",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
          0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0},
         false},
        {"adapter: input ID 1, output ID 5",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00,
          0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02,
          0x85, 0x05, 0x95, 0x1F, 0x09, 0x01, 0x91, 0x02, 0xC0},
         true},
        {"0x85 as an item's data", {0x26, 0x85, 0x00, 0x27, 0x85, 0x85, 0x85, 0x85, 0xC0}, false},
        {"0x85 inside a long item", {0xFE, 0x02, 0x10, 0x00, 0x85, 0xC0}, false},
        {"Report ID after a long item", {0xFE, 0x01, 0x10, 0x00, 0x85, 0x02}, true},
        {"truncated Report ID item", {0x09, 0x01, 0x85}, false},
        {"truncated long item", {0xFE}, false},
        {"empty", {}, false},
    };
    for (const DescriptorCase& c : cases)
        EXPECT_EQ(DescriptorUsesReportIds(c.bytes.data(), c.bytes.size()), c.numbered) << c.name;
    // The same question answered from vendor and product alone; the answers agree with the loader
    // and adapter descriptors in the table above.
    EXPECT_FALSE(IdentityUsesReportIds(VIDPID_LDROM.vid, VIDPID_LDROM.pid));
    EXPECT_TRUE(IdentityUsesReportIds(VIDPID_MIRA.vid, VIDPID_MIRA.pid));
}

struct InputCase {
    const char* name;
    // Whether the device puts a report ID in front of its raw input. If not, a zero has to be
    // added so that both kinds reach the caller in one layout.
    bool numbered;
    size_t rawLength, capacity;
    // Bytes put into the buffer, with the added zero counted: 64 raw bytes give 65 when unnumbered
    // and 64 when numbered, or the capacity if that is less.
    size_t placed;
    std::vector<uint8_t> head;  // the buffer's first bytes afterwards
};

// The added zero takes up room of its own: a capacity of 10 holds the zero and nine raw bytes, a
// capacity of 1 only the zero, and a capacity of 0 nothing at all.
TEST(HidReportLayout, InputReportsGetByteZeroAsTheirReportId) {
    // raw[i] = i + 1, so raw[0] = 1 would be read as report ID 1 by a numbered device.
    const InputCase cases[] = {
        {"loader packet gets its 0 back", false, 64, 256, 65, {0x00, 0x01, 0x02}},
        {"adapter report keeps its ID", true, 64, 64, 64, {0x01, 0x02, 0x03}},
        {"numbered, cut to the buffer", true, 64, 32, 32, {0x01, 0x02}},
        {"unnumbered, cut to the buffer", false, 64, 10, 10, {0x00, 0x01}},
        {"unnumbered into one byte", false, 64, 1, 1, {0x00, 0xEE}},
        {"no room at all", false, 64, 0, 0, {0xEE}},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> raw(c.rawLength);
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i + 1);
        // Eight marker bytes follow the capacity to show an overrun. They also keep the checks
        // below in bounds when the capacity is 0.
        std::vector<uint8_t> buffer(c.capacity + 8, 0xEE);
        EXPECT_EQ(
            NormaliseInputReport(c.numbered, raw.data(), raw.size(), buffer.data(), c.capacity),
            c.placed);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.head.size()), c.head);
        EXPECT_EQ(buffer[c.capacity], 0xEE);  // nothing past the capacity
        if (c.placed == 65) {
            // The last raw byte, raw[63] = 64, has moved up by one place and was not lost.
            EXPECT_EQ(buffer[64], 64);
        }
    }
}

}  // namespace
}  // namespace mira::test
