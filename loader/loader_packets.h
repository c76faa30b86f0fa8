// The chip loader's packet protocol: 64-byte packets in 65-byte reports (report ID 0 first, so
// packet byte k sits at report offset k + 1), little-endian fields, each packet answered by a
// reply that carries the 16-bit sum of the packet's bytes (packet bytes 0-1) and the packet's
// number plus one (packet bytes 4-7).
//
// Every exchange here uses loaderState's handle and reports, and runs on the user-interface
// thread without pumping messages (except the search inside syncPackno).
#pragma once

#include <cstddef>
#include <cstdint>

#include "usb/hid_bus.h"

namespace mira {

// The chip loader's handle, the next packet number and the report buffers.
struct LoaderState {
    DeviceHandle aCodeDevice;
    uint32_t packNo = 1;
    uint8_t txReport[65] = {};
    uint8_t rxReport[256] = {};  // a read fills the first 65
};

extern LoaderState loaderState;

// Command codes (packet bytes 0-3; continuation packets of a transfer carry 0).
inline constexpr uint32_t CMD_UPDATE_APROM = 0xA0;
inline constexpr uint32_t CMD_SYNC_PACKNO = 0xA4;
inline constexpr uint32_t CMD_GET_VERSION = 0xA6;
inline constexpr uint32_t CMD_RUN_APROM = 0xAB;

inline constexpr size_t kLoaderReportLen = 65;
inline constexpr size_t kLoaderPacketLen = 64;
// Image bytes in the CMD_UPDATE_APROM packet, and in each continuation packet.
inline constexpr uint32_t kFirstPacketData = 48;
inline constexpr uint32_t kContinuationData = 56;
// The length field of CMD_UPDATE_APROM carries 17 bits.
inline constexpr uint32_t kLargestLoaderImage = 131071;

// How long a reply may take before the exchange gives up. The loader erases its flash before it
// answers CMD_UPDATE_APROM, which takes far longer than an ordinary reply.
// The reply that carries the final checksum comes once the loader has summed its whole flash.
// The bounds are generous: a bound too short for a slow chip would erase its flash on every try
// and then give up, while a long one only delays an error.
inline constexpr uint32_t kReplyWaitMs = 5000;
inline constexpr uint32_t kEraseReplyWaitMs = 60000;
inline constexpr uint32_t kFinalSumReplyWaitMs = 30000;

// ---- Packet layout (report = 65 bytes, byte 0 the report ID) ----

void PutPacketU32(uint8_t* report, size_t packetOffset, uint32_t value);
uint16_t PacketU16(const uint8_t* report, size_t packetOffset);
uint32_t PacketU32(const uint8_t* report, size_t packetOffset);
// The plain sum of the 64 packet bytes (report bytes 1 to 64): what the loader echoes.
uint16_t PacketSum(const uint8_t* report);

// Clears the report, then: command in packet bytes 0-3, packet number in 4-7.
void BuildCommandPacket(uint8_t* report, uint32_t command, uint32_t packetNo);
// CMD_UPDATE_APROM: start address 0, the image length, image bytes 0 to 47. length >= 48.
void BuildUpdateApromPacket(uint8_t* report, uint32_t packetNo, const uint8_t* image,
                            uint32_t length);
// A continuation packet: command 0, packet number, count (<= 56) image bytes from packet byte 8.
void BuildContinuationPacket(uint8_t* report, uint32_t packetNo, const uint8_t* data, size_t count);

// ---- Exchanges ----

// Reopens the loader into aCodeDevice and sends CMD_SYNC_PACKNO with packNo (then packNo + 1).
// Reads nothing. Notices "ERROR (K17)" when the loader is absent or the write fails; 1 or 0.
int syncPackno();

// Reads replies until one carries expected in packet bytes 4-5; replies with other numbers (late
// answers to earlier packets) are dropped, a failed read is retried after 1 ms. Returns 1 with the
// reply in rxReport; 0 when none came within limitMs, after an "ERROR (UPDATEA)" notice naming
// the number waited for (a loader that has left the bus ends the same way).
int WaitPknoFromFw(uint32_t expected, uint32_t limitMs = kReplyWaitMs);

// Sends CMD_GET_VERSION with packNo (then packNo + 1) and reads the next report into rxReport,
// whatever its number. 0, silently, when the write fails or nothing comes within kReplyWaitMs.
int SendGetVersion();

// Takes the loader's number from a version exchange (whatever rxReport then holds), then sends
// CMD_RUN_APROM numbered one past it; the loader starts the application and leaves the bus.
// Reports nothing: the caller looks for the application's identity.
void RunApRom();

// Waits for reply expected (within kFinalSumReplyWaitMs) and compares its final checksum (packet
// bytes 8-9) with expectedSum. A mismatch is traced and shown as "ERROR (ua)". 1 or 0.
int CheckFinalCkSum(uint32_t expected, uint32_t expectedSum);

// The version reply in rxReport as the version command shows it, formatted into logLine.
int FormatVersionReply();

}  // namespace mira
