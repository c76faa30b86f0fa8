// A conversation with the chip loader: its handle, the next packet number and the report
// buffers, the exchanges and the transfer of an image. A session belongs to the thread of its run
// (the window's for the wizard, a unit's own in a station), as its context does; nothing pumps
// messages except the searches and the progress callbacks.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/progress.h"
#include "firmware/fw_source.h"
#include "loader/loader_packets.h"
#include "usb/hid_bus.h"

namespace mira {

struct CatalogueResult;
struct HexImage;

class LoaderSession {
  public:
    explicit LoaderSession(Context& ctx) : ctx_(ctx) {}
    LoaderSession(const LoaderSession&) = delete;
    LoaderSession& operator=(const LoaderSession&) = delete;

    DeviceHandle aCodeDevice;
    uint32_t packNo = 1;
    uint8_t txReport[kLoaderReportLen] = {};
    uint8_t rxReport[256] = {};  // a read fills the first 65
    // The final checksum the loader reported in its last transfer, when its reply came.
    bool finalSumReported = false;
    uint16_t reportedFinalSum = 0;

    Context& context() const { return ctx_; }

    // Searches the loader's identity into aCodeDevice (closed first). Whether it was found.
    bool Search();

    // Reopens the loader into aCodeDevice and sends CMD_SYNC_PACKNO with packNo (then packNo +
    // 1). Reads nothing. Notices "ERROR (K17)" when the loader is absent or the write fails.
    Outcome syncPackno();

    // Reads replies until one carries expected in packet bytes 4-5; replies with other numbers
    // (late answers to earlier packets) are dropped, a failed read is retried after 1 ms. Done
    // with the reply in rxReport; Failed when none came within limitMs, after an
    // "ERROR (UPDATEA)" notice naming the number waited for (a loader that has left the bus ends
    // the same way).
    Outcome WaitPknoFromFw(uint32_t expected, uint32_t limitMs = kReplyWaitMs);

    // Sends CMD_GET_VERSION with packNo (then packNo + 1) and reads the next report into
    // rxReport, whatever its number. Failed, silently, when the write fails or nothing comes
    // within kReplyWaitMs.
    Outcome SendGetVersion();

    // Takes the loader's number from a version exchange (whatever rxReport then holds), then
    // sends CMD_RUN_APROM numbered one past it; the loader starts the application and leaves the
    // bus. Reports nothing: the caller looks for the application's identity.
    void RunApRom();

    // Waits for reply expected (within kFinalSumReplyWaitMs) and compares its final checksum
    // (packet bytes 8-9) with expectedSum. A mismatch is traced and shown as "ERROR (ua)".
    Outcome CheckFinalCkSum(uint32_t expected, uint32_t expectedSum);

    // The version reply in rxReport as the version command shows it.
    std::string VersionReplyText() const;

    // Reads the image the loader path writes: the built-in one (source "rc") or the firmware text
    // the catalogue made ready (source "file": firmware.firmwarePath; a text that cannot be read
    // gets a notice with firmware.downloadError). A downloaded image that is damaged, or whose
    // 16-bit sum is not firmware.expectedSum (any image while that is 0), is refused with a
    // notice. False after its notice; nothing has been sent.
    [[nodiscard]] bool ReadImageA(FwSource source, const CatalogueResult& firmware,
                                  HexImage& image);

    // Refuses an image the loader cannot take (shorter than 48 bytes or longer than 131071) with
    // a notice before anything is sent; otherwise synchronises the loader, sends the image in
    // numbered packets and checks the loader's final checksum against expectedSum (the
    // catalogue's). Shows its own notices. Done when the loader confirmed the checksum.
    // progress.begin comes before anything is sent, progress.step after each confirmed
    // continuation packet with the image bytes sent so far and the image's length, progress.end
    // after the last packet (before the final checksum).
    Outcome TransferImageA(const HexImage& image, uint32_t expectedSum,
                           const TransferProgress& progress);

  private:
    Outcome SendFirstPacket(const uint8_t* bytes, uint32_t length);
    Outcome SendContinuation(const uint8_t* bytes, int32_t total, uint32_t packetNo,
                             uint32_t offset, uint32_t remain);
    bool WritePacket();
    Outcome WriteFailure();
    bool RefuseLength(int32_t length);
    // sumGiven: expectedSum is a sum even when 0 (--firmware: the file's own); from a catalogue
    // 0 means it named none.
    bool RefuseImageSum(const HexImage& image, uint32_t expectedSum, bool sumGiven = false);
    void TraceReportDump(const uint8_t* report);
    void TraceDataLine(const uint8_t* image, uint32_t offset);

    Context& ctx_;
};

}  // namespace mira
