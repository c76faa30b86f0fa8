// A model of the chip's ISP loader (0416:A316) on the simulated bus, with timing and fault knobs.
//
// It answers every 65-byte report (report ID 0, then a 64-byte packet) with a 65-byte reply: the
// 16-bit sum of the 64 packet bytes in packet bytes 0-1 and its own packet count plus one in 4-7.
// The loader counts for itself: CMD_SYNC_PACKNO sets the count to the number in its bytes 8-11;
// every packet advances it by 2, so in step the reply to packet N carries N + 1.
//   CMD_UPDATE_APROM  erases the flash, then writes from the start address (bytes 8-11) for the
//                     announced length (bytes 12-15), beginning with its 48 bytes from byte 16;
//   command 0         a continuation packet: appends up to 56 bytes from byte 8 while the length
//                     is not reached;
//   CMD_GET_VERSION   the reply carries the version byte in byte 8;
//   CMD_RUN_APROM     no reply: OnRunApRom (by default the loader leaves the bus and the
//                     application identity comes back comebackMs later).
// Once the announced length is written, the replies to data packets (the one that completes it
// and any after it) carry the 16-bit sum of the bytes written in bytes 8-9.
//
// Reports written while the device has another identity are ignored, so a whole-device model can
// derive from SimLoader, override OnRunApRom to switch to its application, and dispatch reports by
// identity (SimLoader::OnOutputReport for the loader's). OnArrive starts a fresh loader session:
// the count and the write in progress are forgotten, the flash is kept.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/sim_hid_bus.h"

namespace mira {

class SimLoader : public SimDevice {
  public:
    static constexpr uint16_t kVendorId = 0x0416;
    static constexpr uint16_t kProductId = 0xA316;

    explicit SimLoader(size_t flashBytes = 128 * 1024);

    // ---- Timing ----
    uint32_t reportMs = 1;  // one report on the bus: a reply is due 2 x reportMs after its packet
    uint32_t eraseMs = 0;   // added to the reply to CMD_UPDATE_APROM
    uint32_t comebackMs = 1000;  // CMD_RUN_APROM until the application identity is listed

    // ---- Identity ----
    uint8_t version = 0x27;  // the byte the version reply carries
    uint16_t appVendorId = 0x2F7B;
    uint16_t appProductId = 0x0EF1;

    // ---- Faults, each on the k-th packet received over the device's life (from 1; 0 = none) ----
    int dropReplyTo = 0;   // the loader does the work but its reply is lost
    int delayReplyTo = 0;  // the reply comes delayMs late (later replies queue behind it)
    uint32_t delayMs = 0;
    int wrongNumberTo = 0;       // the reply carries its number plus 2
    int corruptEchoTo = 0;       // the reply's checksum is one too high
    int unplugAtPacket = 0;      // the device leaves the bus for good instead of taking the packet
    bool wrongFinalSum = false;  // final sums are one too high
    bool neverComeBack = false;  // after CMD_RUN_APROM the device stays off the bus

    // ---- What tests read back ----
    const std::vector<uint8_t>& flash() const { return flash_; }
    uint32_t announcedLength() const { return length_; }
    uint32_t writtenLength() const { return written_; }
    uint32_t count() const { return count_; }  // the number the next packet should carry
    int packetsReceived() const { return packetsReceived_; }
    int runApRomCount() const { return runApRoms_; }
    bool recordPackets = true;                     // off for long runs (benchmarks)
    std::vector<std::array<uint8_t, 64>> packets;  // every packet taken, in order

  protected:
    void OnOutputReport(const uint8_t* report, size_t len) override;
    void OnArrive() override;
    // CMD_RUN_APROM was taken: the loader starts the application and leaves the bus.
    virtual void OnRunApRom();

  private:
    void WriteData(const uint8_t* data, uint32_t count);

    std::vector<uint8_t> flash_;
    uint32_t count_ = 1;
    bool writing_ = false;
    uint32_t address_ = 0, length_ = 0, written_ = 0;
    uint16_t writtenSum_ = 0;
    int packetsReceived_ = 0;
    int runApRoms_ = 0;
};

}  // namespace mira
