// Moving the adapter between its application and the chip loader.
#include "modes/loader_mode.h"

#include "base/deadline.h"
#include "usb/open_device.h"

namespace mira {

// The application is tried first, so with both identities on the bus the adapter wins and
// loaderFound stays as it was. SwitchToLoader reads loaderFound to decide whether StartA is
// needed.
bool ModeSwitch::findUsbProduct() {
    Context& ctx = adapter.context();
    if (adapter.Search(VIDPID_MIRA)) {
        ctx.notices.Show("ok", "Found Quarn MIRA Adapter");
        ctx.trace.Log(" findUsbProduct(): MIRA Family\n");
        return true;
    }
    if (adapter.Search(VIDPID_LDROM)) {
        loaderFound = 1;
        return true;
    }
    ctx.notices.Show("ERROR (in findUsb)", "VIDPID Uknow", FailureCause::AdapterGone);
    return false;
}

// Ends Failed when no status comes, which is before StartA is sent, and Abandoned when StartA was
// sent but the loader did not appear in time.
Outcome ModeSwitch::SwitchToLoader() {
    Context& ctx = loader.context();
    adapter.StartB();
    if (!loaderFound) {
        if (adapter.waitC0() != Outcome::Done) return Outcome::Failed;
        adapter.Search(VIDPID_MIRA);
        adapter.SendAdapterCommand(StartA);
        // The adapter leaves the bus to restart as the loader, so its handle is let go before the
        // wait begins.
        adapter.adapterDevice.reset();
    }
    // A handler run during the searches may have found the loader meanwhile.
    if (loaderFound) {
        // Reached with loaderFound set on entry, when StartA was not sent, and with it set during
        // the block above, when the StartA step has already run.
        ctx.trace.Log("<h1>FOUND LDROM, Skip Sending startA</h1>\n");
        ctx.trace.Log(" Success startA (found LDROM)\n");
        return Outcome::Done;
    }
    ctx.trace.Log(" Sended StartA, wait VIDPID_LDROM\n");
    loader.aCodeDevice.reset();
    // The time counts before the result: a loader found only after the limit is too late.
    if (!PollUntil(ctx,
                   {.everyMs = kLoaderPollMs,
                    .limitMs = kLoaderWaitLimitMs,
                    .pauseFirst = true,
                    .lateAnswerRefused = true},
                   [this] { return loader.Search(); })) {
        ctx.notices.ShowWait("ERROR (sa/LDROM not found)", "Program will restart since timeout.",
                             FailureCause::NoUpdateMode);
        return Outcome::Abandoned;
    }
    ctx.trace.Log(" Success startA (found LDROM)\n");
    return Outcome::Done;
}

// A loader that is not found does not end the switch, since the application may be running
// already: the wait below decides. Done means the application came back, not that the quit
// commands were obeyed.
Outcome ModeSwitch::SwitchToApplication() {
    Context& ctx = loader.context();
    ctx.pump.PumpMessages();
    ctx.pump.PumpMessages();
    if (loader.Search())
        loader.RunApRom();
    else
        ctx.notices.Show("ERROR (qa)", "LDROM NOT FOUND", FailureCause::NoReturn);
    if (!PollUntil(ctx,
                   {.everyMs = kAdapterPollMs, .limitMs = kAdapterWaitLimitMs, .pauseFirst = true},
                   [this] { return adapter.Search(VIDPID_MIRA); })) {
        ctx.notices.ShowWaitF(FailureCause::NoReturn, "ERROR (qa)",
                              "the adapter (2f7b,0ef1) did not come back within %u s after "
                              "RunApRom: reconnect it (without holding its button), then try again",
                              kAdapterWaitLimitMs / 1000);
        return Outcome::Abandoned;
    }
    // The wizard's run stops here: the application is back.
    if (!quitAdapterToo && ctx.notices.uiActive) return Outcome::Done;
    // With quitAdapterToo 0 and uiActive true the run has returned above. With quitAdapterToo 0
    // and uiActive false, or with the default 1, it goes on to the quit commands.
    adapter.StartB();
    ctx.trace.Debug("################## wait C0 ##########\n");
    if (adapter.waitC0() != Outcome::Done) return Outcome::Failed;
    if (adapter.Search(VIDPID_MIRA)) {
        // No answer to either command is read here, hence the words of the last notice; the pause
        // keeps 100 ms between the two.
        adapter.SendAdapterCommand(Quit41);
        ctx.clock.SleepMs(100);
        adapter.SendAdapterCommand(Quit20);
    } else {
        ctx.notices.Show("ERROR (qa)", "VIDPID (2f7b,1cf?) NOT FOUND", FailureCause::NoReturn);
    }
    ctx.notices.Show("Sended (no confirm)", "Sended (Quit41) (Quit20)");
    return Outcome::Done;
}

// The result shows only in the notices and the trace. A missing loader still leads to the wait, as
// in SwitchToApplication.
void ModeSwitch::TarnRunApRom() {
    Context& ctx = loader.context();
    if (loader.Search())
        loader.RunApRom();
    else
        ctx.notices.Show("LDROM (VID_0416&PID_A316) not found ", "it is already ApRom now");
    ctx.trace.Log(" RunApRom() Sended, wait TARN_UPGB_VIDPID\n");
    // A TARN adapter that leaves its loader comes up in its update mode.
    if (!PollUntil(ctx,
                   {.everyMs = kSearchPauseMs, .limitMs = kTarnUpdateWaitLimitMs, .pumping = true},
                   [this] { return adapter.Search(TARN_UPGB_VIDPID); })) {
        ctx.notices.ShowWaitF("ERROR (tarn RunApRom)",
                              "TARN_UPGB_VIDPID (2f7b,1cf7) did not appear within %u s after "
                              "RunApRom: reconnect the adapter, then try again",
                              kTarnUpdateWaitLimitMs / 1000);
        return;
    }
    // The search served to show that the adapter is back; its handle is not kept open.
    adapter.adapterDevice.reset();
    ctx.trace.Log(" RunApRom() Success, found TARN_UPGB_VIDPID\n");
    ctx.notices.Show("found ApRom (found TARN_UPGB_VIDPID)", "RunApRom() Success\n");
}

}  // namespace mira
