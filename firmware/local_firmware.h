// --firmware FILE: a local Intel HEX file in place of the online catalogue, for offline use.
#pragma once

#include <cstdint>
#include <string>

namespace mira {

struct Context;

// No firmware text is larger, downloaded or local.
constexpr std::uint64_t kFirmwareTextLimit = 4u << 20;

// Reads the file a user named (--firmware, --inspect) whole into text, by the download's bound:
// a regular file of at most kFirmwareTextLimit bytes. Returns why it cannot be used, in words
// that follow "Fail to load ...: " or the file's name; empty when text holds it.
std::string ReadFirmwareFileText(const std::string& path, std::string& text);

// What the catalogue fetch does with the local file at path: copies it to "tmp.hex" (the user's
// file is only read), reads the copy as the loader path reads it and takes its 16-bit sum as
// expectedSum, so the final check proves that what was written is that file. The file's name
// stands for the version. A file that cannot be read, or that holds no data the loader path
// reads, gets an error notice and leaves no "tmp.hex" (expectedSum untouched; why says what was
// wrong). Traces and shows its notices through ctx. Returns 1 when the firmware is ready.
int UseLocalFirmware(Context& ctx, const std::string& path, uint32_t& expectedSum,
                     std::string& why);

// The text the welcome page shows in place of the latest version: "Firmware file\n<name>".
std::string LocalFirmwareLabel(const std::string& path);

}  // namespace mira
