// Moving the adapter between its application and the chip loader.
#include "loader/loader_mode.h"

#include <cstring>

#include "adapter/adapter_commands.h"
#include "app/platform.h"
#include "app/startup.h"
#include "app/trace/notice.h"
#include "app/trace/trace_log.h"
#include "app/updater_state.h"
#include "loader/loader_packets.h"
#include "usb/open_device.h"
#include "usb/report_io.h"

namespace mira {

// OnStartB runs first and state.loaderFound decides the rest: with the loader already there,
// StartA is not sent and the wait is skipped. Otherwise StartA goes to the adapter and the
// function polls for VIDPID_LDROM, leaving the loader's handle in state.aCodeDevice for the steps
// that follow.
void OnStartA() {
    OnStartB();
    if (!state.loaderFound) {
        if (!waitC0()) return;
        SearchInto(state.adapterDevice, VIDPID_MIRA);
        SendAdapterCommand(state.adapterDevice, StartA);
        // The adapter restarts on StartA, so the handle to its running application is given up
        // here.
        state.adapterDevice.reset();
    }
    // A handler run during the searches may have found the loader meanwhile.
    if (state.loaderFound) {
        TraceLog("<h1>FOUND LDROM, Skip Sending startA</h1>\n");
        TraceLog(" Success startA (found LDROM)\n");
        return;
    }
    TraceLog(" Sended StartA, wait VIDPID_LDROM\n");
    state.aCodeDevice.reset();
    const uint64_t start = NowMs();
    for (;;) {
        SleepMs(kLoaderPollMs);
        // The result is kept until the clock has been read, so the time spent in the search itself
        // counts towards the limit.
        const bool found = SearchInto(state.aCodeDevice, VIDPID_LDROM);
        // The time counts before the result: a loader found only after the limit is too late.
        if (NowMs() - start > kLoaderWaitLimitMs) {
            ShowWaitNotice("ERROR (sa/LDROM not found)", "Program will restart since timeout.");
            state.STATUS_OF_PNG = Failed;
            return;
        }
        if (found) {
            TraceLog(" Success startA (found LDROM)\n");
            return;
        }
    }
}

// Starts the application from the loader, waits for the adapter to come back and, unless the
// wizard's run ends there, sends the two quit commands. A timeout sets STATUS_OF_PNG to Failed; a
// missing loader alone does not.
void OnQuitA() {
    PumpMessages();
    PumpMessages();
    if (SearchInto(state.aCodeDevice, VIDPID_LDROM))
        RunApRom();
    else
        ShowNotice("ERROR (qa)", "LDROM NOT FOUND");
    // The wait also follows a missing loader: an adapter that already runs its application is
    // found by the first search, and the function goes on as usual.
    const uint64_t start = NowMs();
    for (;;) {
        SleepMs(kAdapterPollMs);
        if (SearchInto(state.adapterDevice, VIDPID_MIRA)) break;
        // Unlike in OnStartA, the search result counts before the time, so an adapter found by the
        // last search is accepted even when the limit has just passed.
        if (NowMs() - start >= kAdapterWaitLimitMs) {
            FormatLogLine(
                "the adapter (2f7b,0ef1) did not come back within %u s after RunApRom: "
                "reconnect it (without holding its button), then try again",
                kAdapterWaitLimitMs / 1000);
            ShowWaitNotice("ERROR (qa)", state.logLine);
            state.STATUS_OF_PNG = Failed;
            return;
        }
    }
    // The wizard's run stops here: the application is back.
    if (!state.quitAdapterToo && state.uiActive) return;
    // Reached with quitAdapterToo set, or with no run active in the window.
    OnStartB();
    if (platform().debugOutput) platform().debugOutput("################## wait C0 ##########\n");
    if (!waitC0()) return;
    if (SearchInto(state.adapterDevice, VIDPID_MIRA)) {
        SendAdapterCommand(state.adapterDevice, Quit41);
        // Keeps the two commands 100 ms apart; neither result is looked at, hence "no confirm" in
        // the notice below.
        SleepMs(100);
        SendAdapterCommand(state.adapterDevice, Quit20);
    } else {
        ShowNotice("ERROR (qa)", "VIDPID (2f7b,1cf?) NOT FOUND");
    }
    ShowNotice("Sended (no confirm)", "Sended (Quit41) (Quit20)");
}

// A missing loader is reported but does not end the function, because the adapter may be in its
// update mode already; the wait below then finds it. A timeout here shows a notice and leaves
// STATUS_OF_PNG alone.
void OnTarnRunApRom() {
    if (SearchInto(state.aCodeDevice, VIDPID_LDROM))
        RunApRom();
    else
        ShowNotice("LDROM (VID_0416&PID_A316) not found ", "it is already ApRom now");
    TraceLog(" RunApRom() Sended, wait TARN_UPGB_VIDPID\n");
    // A TARN adapter that leaves its loader comes up in its update mode.
    const uint64_t start = NowMs();
    // The loop has no pause of its own, unlike the two waits above, and leaves the pacing to the
    // search.
    while (!SearchIntoPaced(state.adapterDevice, TARN_UPGB_VIDPID)) {
        if (NowMs() - start >= kTarnUpdateWaitLimitMs) {
            FormatLogLine(
                "TARN_UPGB_VIDPID (2f7b,1cf7) did not appear within %u s after RunApRom: "
                "reconnect the adapter, then try again",
                kTarnUpdateWaitLimitMs / 1000);
            ShowWaitNotice("ERROR (tarn RunApRom)", state.logLine);
            return;
        }
    }
    // The handle served only to show that the update mode is up.
    state.adapterDevice.reset();
    TraceLog(" RunApRom() Success, found TARN_UPGB_VIDPID\n");
    ShowNotice("found ApRom (found TARN_UPGB_VIDPID)", "RunApRom() Success\n");
}

// Borrows state.uiActive for the length of the search and the read. Each way out leaves it at 0,
// whatever it was before, so this must not run in the middle of a wizard run that relies on it.
void OnDeviceInfo() {
    state.uiActive = 1;  // keeps OnStartB's own box silent
    OnStartB();
    if (!state.adapterDevice) {  // OnStartB has told the user
        state.uiActive = 0;
        return;
    }
    // A report shorter than the buffer leaves blanks, not an earlier report's bytes.
    std::memset(state.adapterRx, 0, sizeof state.adapterRx);
    const HidReadResult r = ReadReport(state.adapterDevice, state.adapterRx, sizeof state.adapterRx,
                                       kDeviceInfoReadLimitMs);
    state.uiActive = 0;
    if (r.status != HidReadStatus::Ok) {
        if (r.status == HidReadStatus::Timeout)
            FormatLogLine(
                "the adapter sent no report within %u s: reconnect it (without holding its "
                "button), then press device INFO again",
                kDeviceInfoReadLimitMs / 1000);
        else
            FormatLogLine(
                "reading the adapter's report failed (error 0x%x): reconnect it (without holding "
                "its button), then press device INFO again",
                static_cast<unsigned>(r.errorCode));
        ShowWaitNotice("ERROR (info)", state.logLine);
        return;
    }
    // A zero byte would end the text at that point, so the bytes 41 00 42 are shown as "A B".
    for (uint8_t& b : state.adapterRx)
        if (b == 0) b = ' ';
    // The last byte gives way to the terminator; without it a full buffer would be read past its
    // end.
    state.adapterRx[sizeof state.adapterRx - 1] = 0;
    ShowNotice("Device Info (no EP0)", reinterpret_cast<const char*>(state.adapterRx));
}

}  // namespace mira
