// Moving the adapter between its application and the chip loader.
#include "modes/loader_mode.h"

#include <cstring>

#include "adapter/adapter_commands.h"
#include "base/deadline.h"
#include "base/notice.h"
#include "base/platform.h"
#include "base/pump.h"
#include "base/trace_log.h"
#include "loader/loader_packets.h"
#include "usb/open_device.h"
#include "usb/report_io.h"

namespace mira {

ModeState modeState;

Outcome SwitchToLoader() {
    OnStartB();
    if (!modeState.loaderFound) {
        if (!waitC0()) return Outcome::Failed;
        SearchInto(adapterState.adapterDevice, VIDPID_MIRA);
        SendAdapterCommand(adapterState.adapterDevice, StartA);
        adapterState.adapterDevice.reset();
    }
    // A handler run during the searches may have found the loader meanwhile.
    if (modeState.loaderFound) {
        TraceLog("<h1>FOUND LDROM, Skip Sending startA</h1>\n");
        TraceLog(" Success startA (found LDROM)\n");
        return Outcome::Done;
    }
    TraceLog(" Sended StartA, wait VIDPID_LDROM\n");
    loaderState.aCodeDevice.reset();
    // The time counts before the result: a loader found only after the limit is too late.
    if (!PollUntil(DefaultContext(),
                   {.everyMs = kLoaderPollMs,
                    .limitMs = kLoaderWaitLimitMs,
                    .pauseFirst = true,
                    .lateAnswerRefused = true},
                   [] { return SearchInto(loaderState.aCodeDevice, VIDPID_LDROM); })) {
        ShowWaitNotice("ERROR (sa/LDROM not found)", "Program will restart since timeout.");
        return Outcome::Abandoned;
    }
    TraceLog(" Success startA (found LDROM)\n");
    return Outcome::Done;
}

Outcome SwitchToApplication() {
    PumpMessages();
    PumpMessages();
    if (SearchInto(loaderState.aCodeDevice, VIDPID_LDROM))
        RunApRom();
    else
        ShowNotice("ERROR (qa)", "LDROM NOT FOUND");
    if (!PollUntil(DefaultContext(),
                   {.everyMs = kAdapterPollMs, .limitMs = kAdapterWaitLimitMs, .pauseFirst = true},
                   [] { return SearchInto(adapterState.adapterDevice, VIDPID_MIRA); })) {
        ShowWaitNoticeF("ERROR (qa)",
                        "the adapter (2f7b,0ef1) did not come back within %u s after RunApRom: "
                        "reconnect it (without holding its button), then try again",
                        kAdapterWaitLimitMs / 1000);
        return Outcome::Abandoned;
    }
    // The wizard's run stops here: the application is back.
    if (!modeState.quitAdapterToo && RunNotices().uiActive) return Outcome::Done;
    OnStartB();
    if (platform().debugOutput) platform().debugOutput("################## wait C0 ##########\n");
    if (!waitC0()) return Outcome::Failed;
    if (SearchInto(adapterState.adapterDevice, VIDPID_MIRA)) {
        SendAdapterCommand(adapterState.adapterDevice, Quit41);
        SleepMs(100);
        SendAdapterCommand(adapterState.adapterDevice, Quit20);
    } else {
        ShowNotice("ERROR (qa)", "VIDPID (2f7b,1cf?) NOT FOUND");
    }
    ShowNotice("Sended (no confirm)", "Sended (Quit41) (Quit20)");
    return Outcome::Done;
}

void OnTarnRunApRom() {
    if (SearchInto(loaderState.aCodeDevice, VIDPID_LDROM))
        RunApRom();
    else
        ShowNotice("LDROM (VID_0416&PID_A316) not found ", "it is already ApRom now");
    TraceLog(" RunApRom() Sended, wait TARN_UPGB_VIDPID\n");
    // A TARN adapter that leaves its loader comes up in its update mode.
    if (!PollUntil(DefaultContext(),
                   {.everyMs = kSearchPauseMs, .limitMs = kTarnUpdateWaitLimitMs, .pumping = true},
                   [] { return SearchInto(adapterState.adapterDevice, TARN_UPGB_VIDPID); })) {
        ShowWaitNoticeF("ERROR (tarn RunApRom)",
                        "TARN_UPGB_VIDPID (2f7b,1cf7) did not appear within %u s after RunApRom: "
                        "reconnect the adapter, then try again",
                        kTarnUpdateWaitLimitMs / 1000);
        return;
    }
    adapterState.adapterDevice.reset();
    TraceLog(" RunApRom() Success, found TARN_UPGB_VIDPID\n");
    ShowNotice("found ApRom (found TARN_UPGB_VIDPID)", "RunApRom() Success\n");
}

void OnDeviceInfo() {
    RunNotices().uiActive = 1;  // keeps OnStartB's own box silent
    OnStartB();
    if (!adapterState.adapterDevice) {  // OnStartB has told the user
        RunNotices().uiActive = 0;
        return;
    }
    // A report shorter than the buffer leaves blanks, not an earlier report's bytes.
    std::memset(adapterState.adapterRx, 0, sizeof adapterState.adapterRx);
    const HidReadResult r = ReadReport(adapterState.adapterDevice, adapterState.adapterRx,
                                       sizeof adapterState.adapterRx, kDeviceInfoReadLimitMs);
    RunNotices().uiActive = 0;
    if (r.status != HidReadStatus::Ok) {
        if (r.status == HidReadStatus::Timeout)
            ShowWaitNoticeF(
                "ERROR (info)",
                "the adapter sent no report within %u s: reconnect it (without holding its "
                "button), then press device INFO again",
                kDeviceInfoReadLimitMs / 1000);
        else
            ShowWaitNoticeF(
                "ERROR (info)",
                "reading the adapter's report failed (error 0x%x): reconnect it (without holding "
                "its button), then press device INFO again",
                static_cast<unsigned>(r.errorCode));
        return;
    }
    for (uint8_t& b : adapterState.adapterRx)
        if (b == 0) b = ' ';
    adapterState.adapterRx[sizeof adapterState.adapterRx - 1] = 0;
    ShowNotice("Device Info (no EP0)", reinterpret_cast<const char*>(adapterState.adapterRx));
}

}  // namespace mira
