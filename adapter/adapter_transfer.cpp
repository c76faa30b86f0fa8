#include "adapter/adapter_transfer.h"
#include "adapter/adapter_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "adapter/adapter_reports.h"
#include "base/deadline.h"
#include "base/stop_request.h"
#include "firmware/builtin_hex.h"
#include "firmware/hex_lines.h"
#include "usb/report_io.h"

namespace mira {

static_assert(std::ranges::find(kSixteenByteRecordHexIds, kUpdateBHexIdDefault) !=
                  std::end(kSixteenByteRecordHexIds),
              "UpdateB sends 16 bytes per record: its image must have 16-byte records only");

namespace {

constexpr char kTitle[] = "ERROR (UpdateB)";

std::string HexBytes(const uint8_t* bytes, size_t n, const char* format) {
    std::string out;
    char one[8];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(one, sizeof one, format, bytes[i]);
        out += one;
    }
    return out;
}

}  // namespace

// Traces text and shows it as the transfer's error notice.
void AdapterSession::FailLine(const char* text) {
    ctx_.trace.Log(text);
    ctx_.notices.Show(kTitle, text);
}

int AdapterSession::WriteError() const {
    return adapterDevice ? adapterDevice->LastErrorCode() : 0;
}

HidReadResult AdapterSession::ReadAdapter(uint8_t* buffer, uint32_t limitMs) {
    return ReadReport(adapterDevice, buffer, kAdapterInputLen, static_cast<int>(limitMs));
}

// Writes one package until its echo carries the right sum. packageCounter is one above the
// number of the package being sent.
Outcome AdapterSession::SendPackage(const uint8_t* package, uint16_t writeChecksum,
                                    int& packageCounter, const TransferProgress& progress) {
    int resends = 0;     // the lost-status limit reached for this package
    int mismatches = 0;  // echoes with the wrong sum for this package
    for (;;) {
        // The package is the caller's own buffer: what runs while messages are pumped cannot
        // overwrite it between the writes of one package.
        if (!WriteReport(adapterDevice, package, kAdapterReportLen)) {
            ctx_.trace.Format("WriteFileB = fail (Err:0x%x)", static_cast<unsigned>(WriteError()));
            FailLine(ctx_.trace.line());
            return Outcome::Failed;
        }
        ctx_.trace.Log(" Run_WriteFileB() returned OK\n");
        ++packageCounter;
        packagesWritten = static_cast<uint32_t>(packageCounter);
        if (progress.step) progress.step(packagesWritten, 0);
        ctx_.pump.PumpMessages();
        switch (AwaitEcho(writeChecksum, packageCounter, resends, mismatches)) {
            case Echo::Matched:
                return Outcome::Done;
            case Echo::Failed:
                return Outcome::Failed;
            case Echo::Abandoned:
                return Outcome::Abandoned;
            case Echo::WriteAgain:
                --packageCounter;
                break;
        }
    }
}

// Reads after one write of a package until its echo comes. Reports that are no echo are passed
// over up to kLostStatusLimit times; a silence, or one more such report, is a lost status.
AdapterSession::Echo AdapterSession::AwaitEcho(uint16_t writeChecksum, int packageCounter,
                                               int& resends, int& mismatches) {
    int lost = 0;
    for (;;) {
        ctx_.pump.PumpMessages();
        const HidReadResult r = ReadAdapter(rxReport, kAdapterReplyLimitMs);
        if (r.status == HidReadStatus::Error) {
            ctx_.trace.Format("Readfile = fail , getLastError()=0x%x",
                              static_cast<unsigned>(r.errorCode));
            FailLine(ctx_.trace.line());
            return Echo::Failed;
        }
        const uint8_t* reply = rxReport;
        if (r.status == HidReadStatus::Timeout) {
            // A reply that never comes is a lost status as well: the package is written again,
            // within the same limit of repeated writes.
            ctx_.trace.Trace(" no answer to package %d within %u s, retry ...\n",
                             packageCounter - 1, kAdapterReplyLimitMs / 1000);
            return LostStatus(resends);
        }
        if (!IsPackageReply(reply)) {
            ctx_.trace.Log((HexBytes(reply, 21, "%02x ") +
                            " Readfile() returned OK, but it's not status, retry until 01 02 12 "
                            "...\n")
                               .c_str());
            if (lost >= kLostStatusLimit) return LostStatus(resends);
            ++lost;
            continue;
        }
        ctx_.trace.Log((HexBytes(reply, 10, "%02x ") + " ... ReadFile() OK, return " +
                        std::to_string(r.length) + " bytes\n\n")
                           .c_str());
        if (ReplySumMatches(reply, writeChecksum)) return Echo::Matched;
        ctx_.trace.Log(" CheckSum Fail! try again ...\n");
        if (mismatches >= kChecksumResendLimit) {
            ctx_.notices.ShowWaitF(
                kTitle,
                "the adapter echoed package %d with a wrong checksum %d times: reconnect the "
                "adapter, then try the update again",
                packageCounter - 1, kChecksumResendLimit + 1);
            return Echo::Abandoned;
        }
        ++mismatches;
        return Echo::WriteAgain;
    }
}

// A package's status is lost: it is written again, unless that has been done too often.
AdapterSession::Echo AdapterSession::LostStatus(int& resends) {
    ctx_.trace.Log("LOST STATUS over limit (>100), retry ...\n");
    if (resends >= kLostStatusResendLimit) {
        ctx_.notices.ShowWait(kTitle, "Too many lost-Status (when ckSum)");
        return Echo::Abandoned;
    }
    ++resends;
    return Echo::WriteAgain;
}

// Reads status reports into adapterRx until 0xC4, within kC4WaitLimitMs.
bool AdapterSession::WaitC4() {
    const Deadline deadline(ctx_.clock, kC4WaitLimitMs);
    for (;;) {
        const uint32_t left = deadline.RemainingMs();
        HidReadResult r{HidReadStatus::Timeout};
        if (left) r = ReadAdapter(adapterRx, left);
        if (r.status == HidReadStatus::Timeout) {
            ctx_.notices.ShowWaitF(
                kTitle,
                "the adapter did not report ready to burn (status C4) within %u s after the last "
                "package: reconnect it, then try the update again",
                kC4WaitLimitMs / 1000);
            return false;
        }
        if (r.status == HidReadStatus::Error || IsNotReadyReport(adapterRx)) {
            ctx_.notices.Show(kTitle, "STATUS = NOT READY");
            return false;
        }
        TraceStatusLine(adapterRx[kStatusByte]);
        ctx_.clock.SleepMs(kC4PauseMs);
        if (adapterRx[kStatusByte] == kStatusReadyToBurn) return true;
    }
}

// The D0 wait ran out: said in the log and to the user. The adapter may still be burning, so the
// user is told to wait before unplugging it.
Outcome AdapterSession::D0WaitRanOut() {
    ctx_.trace.Log(" Too many lost status happend when waiting 0xd0\n");
    ctx_.notices.ShowWaitF(
        kTitle,
        "the adapter did not report the firmware burnt (status D0) within %u s: leave it "
        "plugged in for another minute, then reconnect it and try the update again",
        kD0WaitLimitMs / 1000);
    return Outcome::Failed;
}

// Reads status reports into adapterRx until 0xD0, examining at most kD0ReportLimit + 1, within
// kD0WaitLimitMs. A silent adapter is waited for: it may be busy burning.
Outcome AdapterSession::WaitD0() {
    int examined = 0;
    const Deadline deadline(ctx_.clock, kD0WaitLimitMs);
    for (;;) {
        const uint32_t left = deadline.RemainingMs(kAdapterReplyLimitMs);
        if (left == 0) return D0WaitRanOut();
        const HidReadResult r = ReadAdapter(adapterRx, left);
        if (r.status == HidReadStatus::Timeout) continue;
        if (r.status == HidReadStatus::Error || IsNotReadyReport(adapterRx)) {
            ctx_.notices.Show(kTitle, "CheckStatus()");
            return Outcome::Failed;
        }
        TraceStatusLine(adapterRx[kStatusByte]);
        if (examined > kD0ReportLimit) return D0WaitRanOut();
        ++examined;
        ctx_.clock.SleepMs(kD0PauseMs);
        if (adapterRx[kStatusByte] == kStatusBurnDone) return Outcome::Done;
    }
}

Outcome AdapterSession::SendHexTextB(std::string_view text, const TransferProgress& progress) {
    // A stop request waits for a package boundary (the burn is not stopped).
    WritingAdapter writing{ctx_};
    packagesWritten = 0;
    ResourceLines lines(text);
    int packageCounter = 1;
    std::string_view line;
    while (lines.Next(line)) {
        ctx_.pump.PumpMessages();
        if (line.size() < kPackageLineMin) continue;
        if (StopPoint(ctx_, static_cast<uint32_t>(packageCounter)) == Outcome::Stopped)
            return Outcome::Stopped;
        const std::string address(line.substr(3, 4));
        const std::string data(line.substr(9, 10));
        ctx_.trace.Format("(txt) @%s, %s ...\n(txt to int) ", address.c_str(), data.c_str());
        ctx_.trace.Log(ctx_.trace.line());
        uint8_t package[kAdapterReportLen];
        const uint16_t writeChecksum = BuildDataPackage(line, package);
        ctx_.trace.Log((HexBytes(package + 5, 5, "%02x") + " ...\n").c_str());
        const Outcome sent = SendPackage(package, writeChecksum, packageCounter, progress);
        if (sent != Outcome::Done) return sent;
    }
    ctx_.trace.Log("\n<h1>transfered B code, Done</h1>\n");
    ctx_.trace.Log(" MIRA wait C4, TARN wait C4 too\n");
    if (!WaitC4()) return Outcome::Failed;
    SendAdapterCommand(burnB);
    ctx_.trace.Log(" Sended 5 3 1 42 (burn B), done.\n");
    ctx_.trace.Log(" MIRA wait d0, TARN also wait d0\n");
    const Outcome burnt = WaitD0();
    if (burnt != Outcome::Done) return burnt;
    return StopPoint(ctx_, 0);
}

Outcome AdapterSession::UpdateB(int hexId, const TransferProgress& progress) {
    if (!Search(VIDPID_MIRA)) {
        ctx_.notices.Show(kTitle, "VIDPID (2f7b,1cf?) not found");
        return Outcome::Failed;
    }
    const char* text = nullptr;
    size_t length = 0;
    if (!LoadBuiltInHex(ctx_, hexId, text, length)) {
        ctx_.trace.Format(
            "the built-in firmware %d is missing: nothing was sent and the adapter keeps its "
            "firmware; choose an image with 16-byte records for UPDATE B",
            hexId);
        ctx_.notices.Show(kTitle, ctx_.trace.line());
        return Outcome::Failed;
    }
    return SendHexTextB(std::string_view(text, length), progress);
}

}  // namespace mira
