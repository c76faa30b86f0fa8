/*
 * Builds the adapter's output reports and checks its input reports, working on the caller's
 * buffers without keeping state. BuildDataPackage turns the text of a firmware line into bytes
 * with HexPairValue and hands them to BuildAdapterReport, which frames any command and returns its
 * checksum. The caller keeps that checksum for ReplySumMatches.
 */
#include "adapter/adapter_reports.h"

#include <algorithm>
#include <cstring>

#include "base/hex_digit.h"

namespace mira {
namespace {

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

uint16_t AdapterSum(const uint8_t* bytes, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

uint16_t BuildAdapterReport(uint8_t* report, uint8_t code, const uint8_t* payload, uint8_t n) {
    // The cap of 27 puts the last checksum byte at index 4 + 27 = 31, the end of the report.
    n = std::min(n, kAdapterMaxPayload);
    std::memset(report, 0, kAdapterReportLen);
    report[0] = kAdapterReportId;
    report[1] = code;
    report[2] = n;
    if (n) std::memcpy(report + 3, payload, n);
    // Must be taken before the checksum bytes are stored, as it covers only the header and
    // payload.
    const uint16_t sum = AdapterSum(report, 3u + n);
    report[3 + n] = static_cast<uint8_t>(sum & 0xFF);
    report[4 + n] = static_cast<uint8_t>(sum >> 8);
    return sum;
}

std::string StatusBitsLine(uint8_t status) {
    std::string line = "(Status) bit7_ ";
    for (int bit = 7; bit >= 0; --bit) line += (status >> bit) & 1 ? '1' : '0';
    line += " _bit0\n";
    return line;
}

bool IsPackageReply(const uint8_t* report) {
    return report[0] == 0x01 && report[1] == 0x02 && report[2] == 0x12;
}

bool IsNotReadyReport(const uint8_t* report) {
    return report[0] == 0x01 && report[1] == 0x01 && report[2] == 0x03;
}

uint8_t HexPairValue(char first, char second) {
    const char pair[2] = {first, second};
    size_t i = 0;
    while (i < 2 && IsBlank(pair[i])) ++i;
    bool negative = false;
    if (i < 2 && (pair[i] == '+' || pair[i] == '-')) negative = pair[i++] == '-';
    int value = 0;
    for (int d; i < 2 && (d = HexDigit(pair[i])) >= 0; ++i) value = value * 16 + d;
    // "1G" gives 0x01, " A" gives 0x0A and "-1" gives 0xFF.
    return static_cast<uint8_t>(negative ? -value : value);
}

uint16_t BuildDataPackage(std::string_view line, uint8_t* report) {
    // A character past the end reads as no digit, so a short line cannot read beyond its text.
    auto at = [&](size_t i) { return i < line.size() ? line[i] : '\0'; };
    uint8_t payload[2 + 16];
    // The address is swapped to low byte first: a line starting ":10123400" gives 0x34, then 0x12.
    payload[0] = HexPairValue(at(5), at(6));
    payload[1] = HexPairValue(at(3), at(4));
    // The last pair, k = 15, reads characters 39 and 40, hence the 41-character minimum.
    for (size_t k = 0; k < 16; ++k) payload[2 + k] = HexPairValue(at(9 + 2 * k), at(10 + 2 * k));
    return BuildAdapterReport(report, CODE_DATA_PACKAGE, payload, sizeof payload);
}

bool ReplySumMatches(const uint8_t* reply, uint16_t writeChecksum) {
    // Reads 21 bytes, so the buffer must hold that many. Their sum is at most 21 * 255 = 5355, so
    // 16 bits lose nothing.
    return AdapterSum(reply, 21) + 4u == writeChecksum;
}

}  // namespace mira
