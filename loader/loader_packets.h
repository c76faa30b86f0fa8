// The chip loader's packet protocol: 64-byte packets in 65-byte reports (report ID 0 first, so
// packet byte k sits at report offset k + 1), little-endian fields, each packet answered by a
// reply that carries the 16-bit sum of the packet's bytes (packet bytes 0-1) and the packet's
// number plus one (packet bytes 4-7). Pure layout: the exchanges are the loader session's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mira {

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

}  // namespace mira
