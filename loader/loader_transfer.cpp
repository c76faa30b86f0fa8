#include "loader/loader_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/stop_request.h"
#include "base/update_progress.h"
#include "firmware/builtin_hex.h"
#include "firmware/catalogue.h"
#include "firmware/downloaded_hex.h"
#include "firmware/hex_image.h"
#include "usb/report_io.h"

namespace mira {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kSeparator[] = "-------------------------------------------------------------\n";

char* PutHex(char* out, uint8_t b) {
    out[0] = kHex[b >> 4];
    out[1] = kHex[b & 15];
    return out + 2;
}

}  // namespace

// The 65 report bytes just written: the report ID, packet byte 4 and the odd packet bytes shown,
// the other bytes masked; a line break after every sixteenth report byte. Built by hand into
// the trace's line (about 200 characters) because it runs for every packet.
void LoaderSession::TraceReportDump(const uint8_t* report) {
    char* out = ctx_.trace.line();
    for (int i = 0; i < static_cast<int>(kLoaderReportLen); ++i) {
        if (i % 2 == 1 && i != 5) {
            std::memcpy(out, "__ ", 3);
            out += 3;
        } else {
            out = PutHex(out, report[i]);
            *out++ = ' ';
        }
        if (i % 16 == 0) *out++ = '\n';
    }
    *out = '\0';
    ctx_.trace.Log(ctx_.trace.line());
}

// The 56 image bytes from offset on, about to go out: the odd ones shown, with a mark after image
// byte 65535 (where a 16-bit offset would wrap).
void LoaderSession::TraceDataLine(const uint8_t* image, uint32_t offset) {
    char* out = ctx_.trace.line();
    for (uint32_t j = 0; j < kContinuationData; ++j) {
        if (j % 16 == 0) *out++ = '\n';
        if (j % 2 == 1) {
            out = PutHex(out, image[offset + j]);
        } else {
            *out++ = '_';
            *out++ = '_';
        }
        *out++ = ',';
        *out++ = ' ';
        if (offset + j == 65535) {
            std::memcpy(out, "(IDX65535)", 10);
            out += 10;
        }
    }
    *out = '\0';
    ctx_.trace.Log(ctx_.trace.line());
}

Outcome LoaderSession::WriteFailure() {
    ctx_.notices.Show("ERROR (UPDATEA)", "FAIL to WRITE", FailureCause::WriteFailed);
    return Outcome::Failed;
}

bool LoaderSession::WritePacket() {
    return WriteReport(aCodeDevice, txReport, kLoaderReportLen);
}

// An image the length field cannot carry, or shorter than the always-full first packet, is
// refused before anything is sent.
bool LoaderSession::RefuseLength(int32_t length) {
    const char* why = nullptr;
    if (length < static_cast<int32_t>(kFirstPacketData))
        why = "the loader needs at least 48";
    else if (length > static_cast<int32_t>(kLargestLoaderImage))
        why = "the loader takes at most 131071";
    if (!why) return false;
    char text[160];
    std::snprintf(text, sizeof text,
                  "The firmware image holds %ld bytes; %s. Nothing was sent to the adapter.",
                  static_cast<long>(length), why);
    ctx_.trace.Trace(" %s\n", text);
    ctx_.notices.Show("ERROR (UPDATEA)", text, FailureCause::ImageUnfit);
    return true;
}

// The loader erases its flash before it reports, at the very end, the sum of what it wrote; the
// catalogue's checksum is that sum for the genuine image. A downloaded image that does not add up
// to it (damaged, cut short, or the catalogue named none) is refused while the adapter's current
// firmware is still intact.
bool LoaderSession::RefuseImageSum(const HexImage& image, uint32_t expectedSum, bool sumGiven) {
    const uint16_t sum = ImageSum16(image);
    if ((expectedSum != 0 || sumGiven) && sum == expectedSum) return false;
    char text[240];
    if (expectedSum == 0) {
        std::snprintf(text, sizeof text,
                      "The firmware catalogue gave no checksum, so the downloaded image (sum "
                      "0x%04x) cannot be checked. Nothing was written to the adapter. Press BACK, "
                      "then START to download it again.",
                      sum);
    } else {
        std::snprintf(text, sizeof text,
                      "The downloaded firmware is damaged or incomplete: expected checksum 0x%04x, "
                      "the image holds 0x%04x (%ld bytes). Nothing was written to the adapter. "
                      "Press BACK, then START to download it again.",
                      expectedSum & 0xFFFF, sum, static_cast<long>(image.dataTotalLen));
    }
    ctx_.trace.Trace(" %s\n", text);
    ctx_.notices.Show(
        "ERROR (UPDATEA)", text,
        expectedSum == 0 ? FailureCause::NoChecksum : FailureCause::DownloadSumMismatch);
    return true;
}

Outcome LoaderSession::TransferImageA(const HexImage& image, uint32_t expectedSum,
                                      const TransferProgress& progress) {
    const int32_t total = image.dataTotalLen;
    const uint8_t* bytes = image.bytes.data();
    finalSumReported = false;
    ctx_.trace.Trace(" <b>dataTotalLen:%ld</b>\n", static_cast<long>(total));
    if (progress.begin) progress.begin();
    if (RefuseLength(total)) return Outcome::Failed;
    const uint32_t length = static_cast<uint32_t>(total);

    // From the first packet on, a stop request waits for a packet boundary.
    WritingAdapter writing{ctx_};
    packNo = 1;
    if (syncPackno() != Outcome::Done || WaitPknoFromFw(2) != Outcome::Done) return Outcome::Failed;
    ctx_.progress.Report(UpdateStage::Writing, 0);
    const Outcome first = SendFirstPacket(bytes, length);
    if (first != Outcome::Done) return first == Outcome::Stopped ? first : Outcome::Failed;

    uint32_t remain = length - kFirstPacketData;
    uint32_t offset = kFirstPacketData;
    uint32_t packetNo = 5;
    while (remain > kContinuationData - 1) {
        remain -= kContinuationData;
        const Outcome sent = SendContinuation(bytes, total, packetNo, offset, remain);
        if (sent != Outcome::Done) return sent == Outcome::Stopped ? sent : Outcome::Failed;
        offset += kContinuationData;
        packetNo += 2;
        // The share written, so the bar and the page's words move through the whole image.
        const int percent = static_cast<int>(uint64_t{offset} * 100 / length);
        ctx_.progress.Report(UpdateStage::Writing, percent);
        if (progress.step) progress.step(offset, length);
        ctx_.trace.Log(kSeparator);
    }

    ctx_.trace.Trace("*** %d bytes in the LAST PACKAGE, PACK NUMBER =%d (%04x) ***\n",
                     static_cast<int>(remain), static_cast<int>(packetNo), packetNo);
    if (StopPoint(ctx_, packetNo) == Outcome::Stopped) return Outcome::Stopped;
    BuildContinuationPacket(txReport, packetNo, bytes + offset, remain);
    if (!WritePacket()) return WriteFailure();
    ctx_.trace.Trace("## %d remain %ld ##", total, 0L);
    ctx_.trace.Log("\n");
    TraceReportDump(txReport);
    ctx_.progress.Report(UpdateStage::Writing, 100);
    if (progress.end) progress.end();
    ctx_.progress.Report(UpdateStage::Checking);
    if (CheckFinalCkSum(packetNo + 1, expectedSum) != Outcome::Done) return Outcome::Failed;
    // A second request during the final check: the restart is not begun.
    if (StopPoint(ctx_, 0) == Outcome::Stopped) return Outcome::Stopped;
    ctx_.trace.Log(kSeparator);
    ctx_.clock.SleepMs(5);
    ctx_.trace.Log("\n<h1>transfered A code, Done</h1>\n");
    return Outcome::Done;
}

// The first packet: the loader erases its flash before it answers, and its echo is not
// compared.
Outcome LoaderSession::SendFirstPacket(const uint8_t* bytes, uint32_t length) {
    if (StopPoint(ctx_, 3) == Outcome::Stopped) return Outcome::Stopped;
    BuildUpdateApromPacket(txReport, 3, bytes, length);
    if (!WritePacket()) return WriteFailure();
    ctx_.trace.Log("\n");
    TraceReportDump(txReport);
    if (WaitPknoFromFw(4, kEraseReplyWaitMs) != Outcome::Done) return Outcome::Failed;
    ctx_.trace.Trace("ckSum_w:%02x \n", PacketSum(txReport));
    ctx_.trace.Log(kSeparator);
    ctx_.clock.SleepMs(5);
    return Outcome::Done;
}

// A full continuation packet numbered packetNo with the image bytes from offset; remain is what
// is left after it. Done when the loader's answer carries the packet's sum.
Outcome LoaderSession::SendContinuation(const uint8_t* bytes, int32_t total, uint32_t packetNo,
                                        uint32_t offset, uint32_t remain) {
    if (StopPoint(ctx_, packetNo) == Outcome::Stopped) return Outcome::Stopped;
    TraceDataLine(bytes, offset);
    BuildContinuationPacket(txReport, packetNo, bytes + offset, kContinuationData);
    if (!WritePacket()) return WriteFailure();
    ctx_.trace.Trace("## %d remain %ld ##", total, static_cast<long>(remain));
    ctx_.trace.Log("\n");
    TraceReportDump(txReport);
    if (WaitPknoFromFw(packetNo + 1) != Outcome::Done) return Outcome::Failed;
    const uint16_t sumW = PacketSum(txReport);
    const uint16_t sumR = PacketU16(rxReport, 0);
    ctx_.trace.Trace("ckSum_w:%02x , ckSum_r:%02x\n", sumW, sumR);
    if (sumW != sumR) {
        ctx_.notices.Show("ERROR (UPDATEA)", "CHECKSUM FAIL", FailureCause::PacketDamaged);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

bool LoaderSession::ReadImageA(FwSource source, const CatalogueResult& firmware, HexImage& image) {
    if (!source || std::strcmp(source, kFwSourceFile) != 0)
        return ReadHexImage(ctx_, source, kLoaderPathHexId, image);
    const std::string& path = firmware.firmwarePath;
    return ReadFirmwareText(ctx_, path, firmware.downloadError, image) &&
           !RefuseDamagedHex(ctx_, path.c_str()) &&
           !RefuseImageSum(image, firmware.expectedSum,
                           firmware.reach == CatalogueReach::LocalFile);
}

}  // namespace mira
