#include "loader/loader_packets.h"

#include <cstdio>
#include <cstring>

#include "base/deadline.h"
#include "base/notice.h"
#include "base/pump.h"
#include "base/trace_log.h"
#include "usb/open_device.h"
#include "usb/report_io.h"

namespace mira {

LoaderState loaderState;

void PutPacketU32(uint8_t* report, size_t packetOffset, uint32_t value) {
    uint8_t* p = report + 1 + packetOffset;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

uint16_t PacketU16(const uint8_t* report, size_t packetOffset) {
    const uint8_t* p = report + 1 + packetOffset;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t PacketU32(const uint8_t* report, size_t packetOffset) {
    return PacketU16(report, packetOffset) | uint32_t{PacketU16(report, packetOffset + 2)} << 16;
}

uint16_t PacketSum(const uint8_t* report) {
    unsigned sum = 0;
    for (size_t i = 1; i <= kLoaderPacketLen; ++i) sum += report[i];
    return static_cast<uint16_t>(sum);
}

void BuildCommandPacket(uint8_t* report, uint32_t command, uint32_t packetNo) {
    std::memset(report, 0, kLoaderReportLen);
    PutPacketU32(report, 0, command);
    PutPacketU32(report, 4, packetNo);
}

void BuildUpdateApromPacket(uint8_t* report, uint32_t packetNo, const uint8_t* image,
                            uint32_t length) {
    BuildCommandPacket(report, CMD_UPDATE_APROM, packetNo);
    // Start address 0 (bytes 8-11). The length as the loader reads it: bits 0-15, then a 1 for a
    // length above 65535; the same as the 32-bit length for every image the loader takes.
    uint8_t* p = report + 1;
    p[12] = static_cast<uint8_t>(length);
    p[13] = static_cast<uint8_t>(length >> 8);
    p[14] = length > 0xFFFF ? 1 : 0;
    p[15] = 0;
    std::memcpy(p + 16, image, kFirstPacketData);
}

void BuildContinuationPacket(uint8_t* report, uint32_t packetNo, const uint8_t* data,
                             size_t count) {
    std::memset(report, 0, kLoaderReportLen);
    // Only bytes 4-5: a transfer never numbers past 65535.
    report[1 + 4] = static_cast<uint8_t>(packetNo);
    report[1 + 5] = static_cast<uint8_t>(packetNo >> 8);
    if (count) std::memcpy(report + 1 + 8, data, count);
}

int syncPackno() {
    if (!SearchInto(loaderState.aCodeDevice, VIDPID_LDROM)) {
        ShowNotice("ERROR (K17)", "aCodeDevice = NULL");
        return 0;
    }
    const uint32_t sent = loaderState.packNo;
    BuildCommandPacket(loaderState.txReport, CMD_SYNC_PACKNO, sent);
    PutPacketU32(loaderState.txReport, 8, sent);
    ++loaderState.packNo;
    if (!WriteReport(loaderState.aCodeDevice, loaderState.txReport, kLoaderReportLen)) {
        ShowNotice("ERROR (K17)", "CMD_SYNC_PACKNO()  = Fail");
        return 0;
    }
    TraceFormat(" syncPackno(%04x) success.\n", sent);
    return 1;
}

int WaitPknoFromFw(uint32_t expected, uint32_t limitMs) {
    TraceFormat("Wait READ_PKNO_FROM_FW(%04x)...\n", expected);
    const Deadline deadline(DefaultContext().clock, limitMs);
    for (uint32_t left; (left = deadline.RemainingMs()) != 0;) {
        std::memset(loaderState.rxReport, 0, sizeof loaderState.rxReport);
        const HidReadResult r = ReadReport(loaderState.aCodeDevice, loaderState.rxReport,
                                           kLoaderReportLen, static_cast<int>(left));
        if (r.status == HidReadStatus::Ok) {
            if (PacketU16(loaderState.rxReport, 4) == static_cast<uint16_t>(expected)) return 1;
        } else if (r.status == HidReadStatus::Error) {
            SleepMs(1);
        }
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "no reply 0x%04x to packet 0x%04x within %u s: reconnect the adapter holding "
                  "its button, then press BACK and START",
                  expected, expected - 1, limitMs / 1000);
    ShowWaitNotice("ERROR (UPDATEA)", text);
    return 0;
}

int SendGetVersion() {
    BuildCommandPacket(loaderState.txReport, CMD_GET_VERSION, loaderState.packNo);
    ++loaderState.packNo;
    if (!WriteReport(loaderState.aCodeDevice, loaderState.txReport, kLoaderReportLen)) return 0;
    std::memset(loaderState.rxReport, 0, sizeof loaderState.rxReport);
    const HidReadResult r =
        ReadReport(loaderState.aCodeDevice, loaderState.rxReport, kLoaderReportLen, kReplyWaitMs);
    return r.status == HidReadStatus::Ok;
}

void RunApRom() {
    SendGetVersion();
    loaderState.packNo = PacketU32(loaderState.rxReport, 4);
    TraceFormat(" RunApRom(), send CMD_GET_VERSION, packno=%ld\n",
                static_cast<long>(loaderState.packNo));
    ++loaderState.packNo;
    BuildCommandPacket(loaderState.txReport, CMD_RUN_APROM, loaderState.packNo);
    WriteReport(loaderState.aCodeDevice, loaderState.txReport, kLoaderReportLen);
}

int CheckFinalCkSum(uint32_t expected, uint32_t expectedSum) {
    if (!WaitPknoFromFw(expected, kFinalSumReplyWaitMs)) return 0;
    TraceLog("\n# Pkg of final cksum #\n");
    char* out = LogLine();
    for (int i = 0; i <= 20; ++i) out += std::snprintf(out, 5, "%02x, ", loaderState.rxReport[i]);
    TraceLog(LogLine());
    const uint16_t finalSum = PacketU16(loaderState.rxReport, 8);
    if (finalSum == expectedSum) {
        TraceFormat("<h1>Final-ckSum 0x%04x SUCCESS</h1>", finalSum);
        return 1;
    }
    FormatLogLine("Final-ckSum returned %04x (should be %04x) not match", finalSum, expectedSum);
    TraceLog(LogLine());
    ShowNotice("ERROR (ua)", LogLine());
    return 0;
}

int FormatVersionReply() {
    const uint8_t* r = loaderState.rxReport;
    return FormatLogLine("%02x %02x %02x %02x %02x\n(PackNo)%02x %02x %02x %02x\n(IspVer)%02x",
                         r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]);
}

}  // namespace mira
