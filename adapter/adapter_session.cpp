/*
 * Runs the adapter's short commands for one session, using the session's own handle and buffers
 * and taking clock, notices and trace from its context. A command searches a device into
 * adapterDevice, builds the report in txReport and writes it. QuitB and TarnCmd30 go on only after
 * waitC0 returns Done, while ReadInfoReport sends startB and reads the answer itself. Each search
 * replaces the handle, so the order of search, send and reset within a method matters.
 */
#include "adapter/adapter_session.h"

#include "base/deadline.h"
#include "usb/open_device.h"
#include "usb/report_io.h"

namespace mira {
namespace {

constexpr char kWaitC0Title[] = "ERROR (wait C0)";

}  // namespace

bool AdapterSession::Search(VidPid id) {
    return SearchInto(ctx_, adapterDevice, id);
}

// The payload must lie outside txReport, which is cleared before the copy. The write hands over
// the full 32 bytes whatever n is.
bool AdapterSession::SendAdapterCommand(DeviceHandle& h, uint8_t code, const uint8_t* payload,
                                        uint8_t n) {
    BuildAdapterReport(txReport, code, payload, n);
    return WriteReport(h, txReport, kAdapterReportLen);
}

bool AdapterSession::SendAdapterCommand(DeviceHandle& h, AdapterCommand command) {
    return SendAdapterCommand(h, command.code, &command.argument, 1);
}

bool AdapterSession::SendAdapterCommand(AdapterCommand command) {
    // Needs an earlier successful Search, whose handle it writes to.
    return SendAdapterCommand(adapterDevice, command);
}

void AdapterSession::TraceStatusLine(uint8_t status) {
    // The temporary string lives until the end of this statement, so the pointer is valid during
    // the call.
    ctx_.trace.Log(StatusBitsLine(status).c_str());
}

Outcome AdapterSession::waitC0() {
    if (!Search(VIDPID_MIRA)) {
        ctx_.notices.Show(kWaitC0Title,
                          "VIDPID (2f7b,0ef1) not found while waiting for its status C0: connect "
                          "the adapter (without holding its button), then try again",
                          FailureCause::UnexpectedStatus);
        return Outcome::Failed;
    }
    // One deadline covers all the reads; the search above is not counted.
    const Deadline deadline(ctx_.clock, kWaitC0LimitMs);
    for (;;) {
        const uint32_t left = deadline.RemainingMs();
        // Stands as the result when no time is left and the read is skipped, which leads to the
        // timeout notice.
        HidReadResult r{HidReadStatus::Timeout};
        if (left)
            r = ReadReport(adapterDevice, adapterRx, kAdapterInputLen, static_cast<int>(left));
        if (r.status == HidReadStatus::Error) {
            ctx_.notices.ShowWaitF(
                FailureCause::UnexpectedStatus, kWaitC0Title,
                "reading the adapter's status failed (error 0x%x): reconnect the adapter, then "
                "try again",
                static_cast<unsigned>(r.errorCode));
            return Outcome::Failed;
        }
        if (r.status == HidReadStatus::Timeout) {
            ctx_.notices.ShowWaitF(
                FailureCause::UnexpectedStatus, kWaitC0Title,
                "the adapter reported no status C0 within %u s: reconnect the adapter, then try "
                "again",
                kWaitC0LimitMs / 1000);
            return Outcome::Failed;
        }
        // A status outside 0xC0 to 0xDF is passed over and the next report is read with the time
        // that remains.
        if (IsC0Family(adapterRx[kStatusByte])) return Outcome::Done;
    }
}

std::string AdapterSession::ReadInfoReport() {
    if (!Search(VIDPID_MIRA)) return {};
    const auto* code = reinterpret_cast<const uint8_t*>(kModelCode);
    // If the write fails there is no answer to wait for, so the method returns at once.
    if (!SendAdapterCommand(adapterDevice, CODE_START_B, code, kModelCodeLen)) return {};
    const Deadline deadline(ctx_.clock, kInfoReportLimitMs);
    // Reports that are passed over use up the same limit. A read is started only with time left,
    // so its timeout is above zero.
    for (uint32_t left; (left = deadline.RemainingMs()) > 0;) {
        // A local buffer, so adapterRx and rxReport keep what earlier reads left in them.
        uint8_t report[kAdapterInputLen] = {};
        const HidReadResult r =
            ReadReport(adapterDevice, report, kAdapterInputLen, static_cast<int>(left));
        // A timeout ends the method as well as an error, because the read was given all the
        // remaining time.
        if (r.status != HidReadStatus::Ok) return {};
        // A status report reads 01 00 00 00 <status>; the information report is 01 and text.
        if (r.length < 2 || report[0] != 0x01 || report[1] < 0x20 || report[1] > 0x7E) continue;
        // The check above made sure that byte 1 is printable, so this text gets at least one
        // character and an empty result always means failure.
        std::string text;
        // Stops at the first byte that is not printable ASCII or at the received length: 01 4D 49
        // 52 41 00 gives "MIRA".
        for (size_t i = 1; i < r.length && report[i] >= 0x20 && report[i] <= 0x7E; ++i)
            text += static_cast<char>(report[i]);
        return text;
    }
    return {};
}

void AdapterSession::StartB() {
    bool found = false;
    // Stops at the first successful search. The pause follows each failed one, the 21st included,
    // so giving up takes at least 21 seconds on the session's clock.
    for (int attempt = 0; attempt < kStartBAttempts && !found; ++attempt) {
        found = Search(VIDPID_MIRA);
        if (!found) ctx_.clock.SleepMs(kStartBPauseMs);
    }
    if (found) {
        const auto* code = reinterpret_cast<const uint8_t*>(kModelCode);
        // Sends the seven characters of the model code without their terminating zero.
        SendAdapterCommand(adapterDevice, CODE_START_B, code, kModelCodeLen);
    } else {
        ctx_.notices.Show("NOTICE (sb)", "VIDPID (2f7b,1cf?) Not Found.");
    }
    ctx_.notices.Show("startB (no confirm)",
                      "Already Sended \"21 09 70 01 ... QXAXXXX\" to VIDPID_MIRA");
}

void AdapterSession::QuitB() {
    if (waitC0() != Outcome::Done) return;
    // Opens the adapter anew; the two commands below then share this handle, with the pause
    // between them.
    if (Search(VIDPID_MIRA)) {
        SendAdapterCommand(Quit42);
        ctx_.clock.SleepMs(100);
        SendAdapterCommand(Quit20);
    } else {
        ctx_.notices.Show("ERROR (qb)", "VIDPID (2f7b,1cf?) NOT FOUND");
    }
    ctx_.trace.Log(" Sended (Quit42) (Quit20)\n");
    ctx_.notices.Show("sended (no confirm)", "sended (Quit42) (Quit20)");
}

void AdapterSession::TarnCmd30() {
    if (waitC0() != Outcome::Done) return;
    // Remembered because adapterDevice is reused for the controller search, and the last notice is
    // shown only if this search succeeded.
    const bool sent = Search(TARN_UPGB_VIDPID);
    if (sent) {
        SendAdapterCommand(cmd30);
        // Closes the TARN adapter before the polling starts to search for the controller.
        adapterDevice.reset();
    } else {
        ctx_.notices.Show("ERROR (cmd30)", "TARN_UPGB_VIDPID (2f7b,1cf?) NOT FOUND");
    }
    // The TARN adapter restarts as the controller. A search pumps messages; the pause does not.
    if (PollUntil(ctx_, {.everyMs = kControllerPollMs, .limitMs = kControllerWaitLimitMs},
                  [this] { return Search(VIDPID_XBOX); })) {
        // Only the controller's appearance matters here, so the session ends up holding no device.
        adapterDevice.reset();
        return;
    }
    // Without cmd30 sent, the not-found notice above has already told the user.
    if (!sent) return;
    ctx_.notices.ShowWaitF(
        "ERROR (cmd30)",
        "VIDPID_XBOX (045e,02d1) did not appear within %u s after cmd30: reconnect the adapter, "
        "then try again",
        kControllerWaitLimitMs / 1000);
}

// Starts without a status wait. The handle is released after the second command, and the not-found
// notice is held back while information is muted.
void AdapterSession::TarnQuit4220() {
    if (Search(TARN_UPGB_VIDPID)) {
        SendAdapterCommand(Quit42);
        ctx_.clock.SleepMs(10);
        SendAdapterCommand(Quit20);
        adapterDevice.reset();
    } else if (!ctx_.notices.InformationMuted()) {
        ctx_.notices.Show("ERROR (tarnq4220)", "TARN_UPGB_VIDPID not found");
    }
}

void AdapterSession::TarnQuit41() {
    if (Search(TARN_UPGB_VIDPID)) {
        SendAdapterCommand(Quit41);
        adapterDevice.reset();
        // Runs after the handle is released and is skipped when the adapter was not found.
        ctx_.clock.SleepMs(100);
    } else if (!ctx_.notices.InformationMuted()) {
        ctx_.notices.Show("ERROR (tarn q41)", "TARN_UPGB_VIDPID not found");
    }
}

}  // namespace mira
