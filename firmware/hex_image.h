// The flat firmware image of the loader path, read from Intel HEX text. The readers trace, show
// their notices and keep the window painting through the context they are given.
//
// The reading is lenient by design: it looks at fixed character positions only (byte count at 1-2,
// record type at 7-8, data byte i at 9 + 2i and 10 + 2i), never at the start code, the load
// address or the record checksum, and appends the data of consecutive records. Line 0 is always
// skipped (it is expected to set the address). Reading stops at the first record whose byte count
// is not 16 and whose type is not 0 (that line adds nothing), after the first data record shorter
// than 16 bytes (that line is taken), or when the lines run out. A two-character field reads as
// hexadecimal up to its first non-digit; a field with no digit at its start reads as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/fw_source.h"

namespace mira {

class HexLines;
struct Context;

struct HexImage {
    // The data bytes of the accepted records in line order; bytes.size() == dataTotalLen.
    std::vector<uint8_t> bytes;
    // Half the source text's length in bytes, fixed before reading: no image grows past it.
    uint32_t capacity = 0;
    // The sum of the byte counts of the accepted records.
    int32_t dataTotalLen = 0;
};

// Reads the text of source ("rc": built-in image resourceId; "file": "tmp.hex" in the working
// directory) into image. A text without an acceptable line after the first yields an empty image
// and true. On failure the user has been told (notice, and for "rc" a trace line), image is empty
// and false is returned. Dispatches window messages before every line.
bool ReadHexImage(Context& ctx, FwSource source, int resourceId, HexImage& image);

// The firmware text the catalogue made ready at path, by the "file" rules. When it cannot be
// read, an error notice names it and adds downloadError (why its download failed, if it did).
bool ReadFirmwareText(Context& ctx, const std::string& path, const std::string& downloadError,
                      HexImage& image);

// The file at path by the "file" rules. False, with nothing reported and image empty, when it
// cannot be opened or measured.
bool ReadHexFile(Context& ctx, const char* path, HexImage& image);

// The reading itself, over lines from anywhere, with a given capacity. A line too short for its
// byte count, or one whose bytes would pass the capacity, stops the reading and adds nothing; one
// trace line says why.
void BuildHexImage(Context& ctx, HexLines& lines, uint32_t capacity, HexImage& image);

// A text in memory under the line rules of source ("rc" or "file"), capacity half its length.
// False for any other source (nothing reported).
bool BuildHexImage(Context& ctx, std::string_view text, FwSource source, HexImage& image);

// The 16-bit sum of the image bytes: what the loader reports once it has written them.
uint16_t ImageSum16(const HexImage& image);

}  // namespace mira
