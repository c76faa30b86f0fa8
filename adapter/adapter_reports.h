// The adapter's command reports and the parts of its input reports the updater reads: pure
// building and checking, no I/O.
//
// A command is one 32-byte output report: report ID 0x05, command code, payload length n,
// n payload bytes, the 16-bit sum of bytes 0 to 2+n (report ID included, low byte first), zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mira {

inline constexpr uint8_t kAdapterReportId = 0x05;
inline constexpr size_t kAdapterReportLen = 32;
// Input reports are read one at a time into a buffer of this size.
inline constexpr size_t kAdapterInputLen = 64;
// The longest payload that leaves room for the checksum.
inline constexpr uint8_t kAdapterMaxPayload = kAdapterReportLen - 5;

inline constexpr uint8_t CODE_START_B = 0x01;
inline constexpr uint8_t CODE_DATA_PACKAGE = 0x02;
inline constexpr uint8_t CODE_MODE = 0x03;  // StartA, burnB
inline constexpr uint8_t CODE_QUIT = 0x04;  // Quit42, Quit41, Quit20, cmd30

// startB carries the model code: the caption of the main dialog's template.
inline constexpr char kModelCode[] = "QXA210W";
inline constexpr uint8_t kModelCodeLen = 7;

// The commands with a one-byte payload ('A', 'B', ' ', '0').
struct AdapterCommand {
    uint8_t code;
    uint8_t argument;
};
inline constexpr AdapterCommand StartA{CODE_MODE, 0x41};
inline constexpr AdapterCommand burnB{CODE_MODE, 0x42};
inline constexpr AdapterCommand Quit42{CODE_QUIT, 0x42};
inline constexpr AdapterCommand Quit41{CODE_QUIT, 0x41};
inline constexpr AdapterCommand Quit20{CODE_QUIT, 0x20};
inline constexpr AdapterCommand cmd30{CODE_QUIT, 0x30};

// Status byte values (input report byte 4).
inline constexpr size_t kStatusByte = 4;
inline constexpr uint8_t kStatusReadyToBurn = 0xC4;
inline constexpr uint8_t kStatusBurnDone = 0xD0;

// The plain sum of n bytes, as the adapter's checksum counts them.
uint16_t AdapterSum(const uint8_t* bytes, size_t n);

// Clears the 32 bytes of report and builds the command in it (a payload longer than
// kAdapterMaxPayload is cut). Returns the checksum written.
uint16_t BuildAdapterReport(uint8_t* report, uint8_t code, const uint8_t* payload, uint8_t n);

// Status 0xC0 to 0xDF: the top three bits read 110.
constexpr bool IsC0Family(uint8_t status) {
    return (status & 0xE0) == 0xC0;
}

// "(Status) bit7_ 11000100 _bit0\n" for 0xC4.
std::string StatusBitsLine(uint8_t status);

// An input report that begins 01 02 12: the adapter's answer to a dataPackage.
bool IsPackageReply(const uint8_t* report);
// An input report that begins 01 01 03: the adapter is not ready (ends the C4 and D0 waits).
bool IsNotReadyReport(const uint8_t* report);

// ---- Firmware lines to packages ----

// A line with at least this many characters carries a package: a 16-byte data record (43, or 44
// with its carriage return). Shorter lines (address records, end of file, short records) do not.
inline constexpr size_t kPackageLineMin = 41;

// Two characters read as a signed base-16 number, keeping its low 8 bits: leading blanks and a
// sign are accepted, reading stops at the first non-digit, no digit at all gives 0.
uint8_t HexPairValue(char first, char second);

// Builds the dataPackage of a line of at least kPackageLineMin characters in report (32 bytes):
// address low byte from characters 5-6, high byte from 3-4, 16 data bytes from characters 9-40.
// Nothing else of the line is read. Returns the checksum, which the reply is checked against.
uint16_t BuildDataPackage(std::string_view line, uint8_t* report);

// The adapter's reply repeats the package's bytes 3 to 20 behind 01 02 12; only the sums are
// compared, and its report ID 0x01 in place of 0x05 makes the sum 4 lower.
bool ReplySumMatches(const uint8_t* reply, uint16_t writeChecksum);

}  // namespace mira
