#include "loader/loader_packets.h"

#include <cstring>

namespace mira {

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

}  // namespace mira
