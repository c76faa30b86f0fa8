// Writes well-formed Intel HEX texts: the generator of the built-in images, the benchmarks and the
// cross-check tests use it. Header-only, standard library only, so the generator program that
// runs during the build needs nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mira {

// Appends one record, ":" count address type data checksum, upper-case hex, ending in CR LF.
inline void AppendHexRecord(std::string& text, uint8_t type, uint16_t address, const uint8_t* data,
                            uint8_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    auto put = [&](uint8_t b) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    };
    uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
    text += ':';
    put(count);
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address & 0xFF));
    put(type);
    for (uint8_t i = 0; i < count; ++i) {
        put(data[i]);
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    put(static_cast<uint8_t>(0x100 - sum));
    text += "\r\n";
}

// A reproducible byte sequence (splitmix64): the same seed gives the same bytes everywhere.
inline std::vector<uint8_t> PseudoRandomBytes(uint64_t seed, size_t n) {
    std::vector<uint8_t> out(n);
    uint64_t x = seed;
    for (size_t i = 0; i < n; i += 8) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<uint8_t>(z >> (8 * k));
    }
    return out;
}

// The layout of one text: an optional extended linear address line 0x0000, fullRecords data
// records of 16 bytes at addresses 0, 16, 32, ..., an optional shorter last record, an optional
// start-address record, and the end-of-file record. Addresses are the low 16 bits of the offset.
struct HexTextShape {
    bool addressLineFirst = true;
    uint32_t fullRecords = 0;
    uint8_t lastRecordBytes = 0;  // 0: no short record
    bool startAddress = true;
    uint64_t seed = 0;
};

inline size_t HexShapeDataBytes(const HexTextShape& s) {
    return size_t{s.fullRecords} * 16 + s.lastRecordBytes;
}

// The text and, in data, the bytes its data records carry in address order.
inline std::string MakeHexText(const HexTextShape& s, std::vector<uint8_t>* data = nullptr) {
    const std::vector<uint8_t> bytes = PseudoRandomBytes(s.seed, HexShapeDataBytes(s));
    std::string text;
    text.reserve(17 + bytes.size() * 45 / 16 + 64);
    if (s.addressLineFirst) {
        const uint8_t upper[2] = {0, 0};
        AppendHexRecord(text, 0x04, 0, upper, 2);
    }
    size_t offset = 0;
    for (uint32_t r = 0; r < s.fullRecords; ++r, offset += 16)
        AppendHexRecord(text, 0x00, static_cast<uint16_t>(offset), &bytes[offset], 16);
    if (s.lastRecordBytes)
        AppendHexRecord(text, 0x00, static_cast<uint16_t>(offset), &bytes[offset],
                        s.lastRecordBytes);
    if (s.startAddress) {
        // A Thumb entry point inside the image, as the reset vector of a Cortex-M image would be.
        const uint32_t entry =
            bytes.size() > 8 ? ((bytes[4] | (bytes[5] << 8)) % bytes.size()) | 1 : 1;
        const uint8_t be[4] = {static_cast<uint8_t>(entry >> 24), static_cast<uint8_t>(entry >> 16),
                               static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)};
        AppendHexRecord(text, 0x05, 0, be, 4);
    }
    AppendHexRecord(text, 0x01, 0, nullptr, 0);
    if (data) *data = bytes;
    return text;
}

}  // namespace mira
