/*
 * Sends short commands to the adapter and waits for its status, all through the one global
 * adapterState. An engineering command searches a device into the shared handle, has the report
 * built in the shared txReport, and writes it. OnQuitB and OnTarnCmd30 first let waitC0 see a
 * C0-family status and stop if it returns 0; the others go straight to the search. Because handle
 * and buffers are shared, a later search replaces the handle an earlier step left, so these
 * routines must run one after another.
 */
#include "adapter/adapter_commands.h"

#include <algorithm>

#include "base/deadline.h"
#include "base/notice.h"
#include "base/pump.h"
#include "base/trace_log.h"
#include "usb/open_device.h"
#include "usb/report_io.h"

namespace mira {

AdapterState adapterState;
namespace {

constexpr char kWaitC0Title[] = "ERROR (wait C0)";

}  // namespace

// The payload must not point into txReport: the buffer is cleared before the payload is copied.
// All 32 bytes go out, however short the payload.
bool SendAdapterCommand(DeviceHandle& h, uint8_t code, const uint8_t* payload, uint8_t n) {
    BuildAdapterReport(adapterState.txReport, code, payload, n);
    return WriteReport(h, adapterState.txReport, kAdapterReportLen);
}

bool SendAdapterCommand(DeviceHandle& h, AdapterCommand command) {
    // command is a by-value copy, so the pointer to its argument stays valid for the whole call.
    // Quit42 goes out as 05 04 01 42 4C 00 and zeros, 0x4C being the sum of the first four bytes.
    return SendAdapterCommand(h, command.code, &command.argument, 1);
}

void TraceStatusLine(uint8_t status) {
    TraceLog(StatusBitsLine(status).c_str());
}

int waitC0() {
    if (!SearchInto(adapterState.adapterDevice, VIDPID_MIRA)) {
        ShowNotice(kWaitC0Title,
                   "VIDPID (2f7b,0ef1) not found while waiting for its status C0: connect the "
                   "adapter (without holding its button), then try again");
        return 0;
    }
    // Starts after the search, so the time spent finding the adapter does not count against the
    // limit.
    const Deadline deadline(DefaultContext().clock, kWaitC0LimitMs);
    for (;;) {
        // Recomputed on each pass, so a stream of reports with other statuses cannot stretch the
        // wait.
        const uint32_t left = deadline.RemainingMs();
        // Preset to Timeout: with no time left the read is skipped and the timeout branch below
        // ends the wait.
        HidReadResult r{HidReadStatus::Timeout};
        if (left)
            r = ReadReport(adapterState.adapterDevice, adapterState.adapterRx, kAdapterInputLen,
                           static_cast<int>(left));
        if (r.status == HidReadStatus::Error) {
            ShowWaitNoticeF(
                kWaitC0Title,
                "reading the adapter's status failed (error 0x%x): reconnect the adapter, then "
                "try again",
                static_cast<unsigned>(r.errorCode));
            return 0;
        }
        if (r.status == HidReadStatus::Timeout) {
            ShowWaitNoticeF(
                kWaitC0Title,
                "the adapter reported no status C0 within %u s: reconnect the adapter, then try "
                "again",
                kWaitC0LimitMs / 1000);
            return 0;
        }
        // 0xC4 and 0xD0 both pass, since masking with 0xE0 leaves 0xC0; for a status such as 0x80
        // the loop reads on.
        if (IsC0Family(adapterState.adapterRx[kStatusByte])) return 1;
    }
}

void OnStartB() {
    bool found = false;
    for (int attempt = 0; attempt < kStartBAttempts && !found; ++attempt) {
        found = SearchInto(adapterState.adapterDevice, VIDPID_MIRA);
        // Also runs after the last failed search, so an absent adapter costs 21 pauses of one
        // second, plus the searches.
        if (!found) SleepMs(kStartBPauseMs);
    }
    if (found) {
        const auto* code = reinterpret_cast<const uint8_t*>(kModelCode);
        // The length of 7 leaves out the terminating zero of kModelCode.
        SendAdapterCommand(adapterState.adapterDevice, CODE_START_B, code, kModelCodeLen);
    } else {
        ShowNotice("NOTICE (sb)", "VIDPID (2f7b,1cf?) Not Found.");
    }
    ShowNotice("startB (no confirm)", "Already Sended \"21 09 70 01 ... QXAXXXX\" to VIDPID_MIRA");
}

void OnQuitB() {
    if (!waitC0()) return;
    // Searches again instead of reusing the handle waitC0 left open.
    if (SearchInto(adapterState.adapterDevice, VIDPID_MIRA)) {
        SendAdapterCommand(adapterState.adapterDevice, Quit42);
        SleepMs(100);
        SendAdapterCommand(adapterState.adapterDevice, Quit20);
    } else {
        ShowNotice("ERROR (qb)", "VIDPID (2f7b,1cf?) NOT FOUND");
    }
    TraceLog(" Sended (Quit42) (Quit20)\n");
    ShowNotice("sended (no confirm)", "sended (Quit42) (Quit20)");
}

void OnTarnCmd30() {
    if (!waitC0()) return;
    // Kept in a variable because the handle is reset and searched again below, while the final
    // notice still depends on this result.
    const bool sent = SearchInto(adapterState.adapterDevice, TARN_UPGB_VIDPID);
    if (sent) {
        SendAdapterCommand(adapterState.adapterDevice, cmd30);
        // Released before the polling, which opens the controller into this same handle.
        adapterState.adapterDevice.reset();
    } else {
        ShowNotice("ERROR (cmd30)", "TARN_UPGB_VIDPID (2f7b,1cf?) NOT FOUND");
    }
    // The TARN adapter restarts as the controller. A search pumps messages; the pause does not.
    if (PollUntil(DefaultContext(),
                  {.everyMs = kControllerPollMs, .limitMs = kControllerWaitLimitMs},
                  [] { return SearchInto(adapterState.adapterDevice, VIDPID_XBOX); })) {
        // It was enough that the controller appeared; its handle is not kept.
        adapterState.adapterDevice.reset();
        return;
    }
    // Without cmd30 sent, the not-found notice above has already told the user.
    if (!sent) return;
    ShowWaitNoticeF(
        "ERROR (cmd30)",
        "VIDPID_XBOX (045e,02d1) did not appear within %u s after cmd30: reconnect the adapter, "
        "then try again",
        kControllerWaitLimitMs / 1000);
}

// Does not wait for a C0 status. Both commands go through one handle, which is released
// afterwards; an absent adapter passes silently while information is muted.
void OnTarnQuit4220() {
    if (SearchInto(adapterState.adapterDevice, TARN_UPGB_VIDPID)) {
        SendAdapterCommand(adapterState.adapterDevice, Quit42);
        SleepMs(10);
        SendAdapterCommand(adapterState.adapterDevice, Quit20);
        adapterState.adapterDevice.reset();
    } else if (!InformationMuted()) {
        ShowNotice("ERROR (tarnq4220)", "TARN_UPGB_VIDPID not found");
    }
}

void OnTarnQuit41() {
    if (SearchInto(adapterState.adapterDevice, TARN_UPGB_VIDPID)) {
        SendAdapterCommand(adapterState.adapterDevice, Quit41);
        adapterState.adapterDevice.reset();
        // Comes after the release and only when the adapter was found, so the caller's next step
        // starts at least this much later.
        SleepMs(100);
    } else if (!InformationMuted()) {
        ShowNotice("ERROR (tarn q41)", "TARN_UPGB_VIDPID not found");
    }
}

}  // namespace mira
