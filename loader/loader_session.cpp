/*
 * Carries out the exchanges with the chip loader: a packet is built in txReport, written to
 * aCodeDevice, and the answer is read into rxReport, where later steps pick out its fields. Search
 * opens the device and must come before the other exchanges, which use the handle as it is;
 * syncPackno alone does its own search. The counter packNo is shared by the commands, each of
 * which takes a number from it, and RunApRom sets it again from the loader's reply.
 */
#include "loader/loader_session.h"

#include <cstdio>
#include <cstring>

#include "base/deadline.h"
#include "usb/open_device.h"
#include "usb/report_io.h"

namespace mira {

namespace {

// A wait for the loader's reply of up to timeoutMs, in reads of at most this long: between them
// the window's events are dispatched, so it paints and answers while the loader is silent.
constexpr int kReadSliceMs = 50;

// Returns a report or an error at once, but a timeout only when the whole time is spent. With 120
// ms and a silent loader the reads last about 50, 50 and 20 ms, with events dispatched between
// them. At least one read is made even for a time of 0.
HidReadResult ReadPumping(Context& ctx, DeviceHandle& device, uint8_t* buffer, int timeoutMs) {
    const Deadline deadline(ctx.clock, static_cast<uint32_t>(timeoutMs));
    for (;;) {
        const uint32_t left = deadline.RemainingMs(kReadSliceMs);
        const HidReadResult r =
            ReadReport(device, buffer, kLoaderReportLen, static_cast<int>(left));
        if (r.status != HidReadStatus::Timeout || deadline.RemainingMs() == 0) return r;
        ctx.pump.PumpMessages();
    }
}

}  // namespace

bool LoaderSession::Search() {
    return SearchInto(ctx_, aCodeDevice, VIDPID_LDROM);
}

// Sends the current number twice, in packet bytes 4-7 and again in 8-11. No reply is read here, so
// Done means only that the write succeeded.
Outcome LoaderSession::syncPackno() {
    if (!Search()) {
        ctx_.notices.Show("ERROR (K17)", "aCodeDevice = NULL", FailureCause::LoaderLeft);
        return Outcome::Failed;
    }
    const uint32_t sent = packNo;
    BuildCommandPacket(txReport, CMD_SYNC_PACKNO, sent);
    PutPacketU32(txReport, 8, sent);
    // Moves on before the write, so a failed write uses up its number too.
    ++packNo;
    if (!WriteReport(aCodeDevice, txReport, kLoaderReportLen)) {
        ctx_.notices.Show("ERROR (K17)", "CMD_SYNC_PACKNO()  = Fail", FailureCause::LoaderLeft);
        return Outcome::Failed;
    }
    ctx_.trace.Trace(" syncPackno(%04x) success.\n", sent);
    return Outcome::Done;
}

// The caller passes the number of the packet it sent plus one, which is why the message names
// expected - 1 as the packet.
Outcome LoaderSession::WaitPknoFromFw(uint32_t expected, uint32_t limitMs) {
    ctx_.trace.Trace("Wait READ_PKNO_FROM_FW(%04x)...\n", expected);
    const Deadline deadline(ctx_.clock, limitMs);
    for (uint32_t left; (left = deadline.RemainingMs()) != 0;) {
        std::memset(rxReport, 0, sizeof rxReport);
        const HidReadResult r = ReadPumping(ctx_, aCodeDevice, rxReport, static_cast<int>(left));
        if (r.status == HidReadStatus::Ok) {
            // Only the low 16 bits are compared, so 0x10005 is met by a reply carrying 0x0005. A
            // reply with another number is dropped and the wait goes on.
            if (PacketU16(rxReport, 4) == static_cast<uint16_t>(expected)) return Outcome::Done;
        } else if (r.status == HidReadStatus::Error) {
            // A read that fails at once would otherwise spin here until the deadline.
            ctx_.clock.SleepMs(1);
        }
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "no reply 0x%04x to packet 0x%04x within %u s: reconnect the adapter holding "
                  "its button, then press BACK and START",
                  expected, expected - 1, limitMs / 1000);
    ctx_.notices.ShowWait("ERROR (UPDATEA)", text, FailureCause::LoaderSilent);
    return Outcome::Failed;
}

// Takes the first report that arrives as the reply, without comparing its number or sum. Failure
// shows no notice; that is left to the caller.
Outcome LoaderSession::SendGetVersion() {
    BuildCommandPacket(txReport, CMD_GET_VERSION, packNo);
    ++packNo;
    if (!WriteReport(aCodeDevice, txReport, kLoaderReportLen)) return Outcome::Failed;
    std::memset(rxReport, 0, sizeof rxReport);
    const HidReadResult r = ReadPumping(ctx_, aCodeDevice, rxReport, kReplyWaitMs);
    return r.status == HidReadStatus::Ok ? Outcome::Done : Outcome::Failed;
}

void LoaderSession::RunApRom() {
    // Whatever the version exchange left in rxReport gives the number, a reply or not.
    (void)SendGetVersion();
    // If the reply carries 8, CMD_RUN_APROM goes out as 9; after a timeout rxReport is all zero
    // and it goes out as 1.
    packNo = PacketU32(rxReport, 4);
    ctx_.trace.Trace(" RunApRom(), send CMD_GET_VERSION, packno=%ld\n", static_cast<long>(packNo));
    ++packNo;
    BuildCommandPacket(txReport, CMD_RUN_APROM, packNo);
    WriteReport(aCodeDevice, txReport, kLoaderReportLen);
}

// finalSumReported tells whether reportedFinalSum belongs to this check: it stays false when no
// reply came, and is true for a wrong sum as well as a right one.
Outcome LoaderSession::CheckFinalCkSum(uint32_t expected, uint32_t expectedSum) {
    finalSumReported = false;
    if (WaitPknoFromFw(expected, kFinalSumReplyWaitMs) != Outcome::Done) return Outcome::Failed;
    ctx_.trace.Log("\n# Pkg of final cksum #\n");
    char* out = ctx_.trace.line();
    // Each byte takes four characters and a terminator, which the next one overwrites; hence the
    // 5.
    for (int i = 0; i <= 20; ++i) out += std::snprintf(out, 5, "%02x, ", rxReport[i]);
    ctx_.trace.Log(ctx_.trace.line());
    const uint16_t finalSum = PacketU16(rxReport, 8);
    finalSumReported = true;
    reportedFinalSum = finalSum;
    // The loader's sum has 16 bits, so expectedSum must already be cut to 16 bits or it can never
    // match.
    if (finalSum == expectedSum) {
        ctx_.trace.Trace("<h1>Final-ckSum 0x%04x SUCCESS</h1>", finalSum);
        return Outcome::Done;
    }
    ctx_.trace.Format("Final-ckSum returned %04x (should be %04x) not match", finalSum,
                      expectedSum);
    ctx_.trace.Log(ctx_.trace.line());
    ctx_.notices.Show("ERROR (ua)", ctx_.trace.line(), FailureCause::FinalSumMismatch);
    return Outcome::Failed;
}

// Indexes count from the report ID, so r[5] to r[8] are packet bytes 4-7, lowest byte first:
// number 0x0102 is shown as "02 01 00 00".
std::string LoaderSession::VersionReplyText() const {
    const uint8_t* r = rxReport;
    char text[96];
    std::snprintf(text, sizeof text,
                  "%02x %02x %02x %02x %02x\n(PackNo)%02x %02x %02x %02x\n(IspVer)%02x", r[0], r[1],
                  r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]);
    return text;
}

}  // namespace mira
