// Intel HEX read strictly by address, and where that reading parts from the loader path's.
//
// The loader path (hex_image.h) appends the data of consecutive records and never looks at
// addresses or record checksums: a catalogue checksum computed over it vouches for that reading
// only. This reading honours everything the format says, so that a file whose meaning differs
// from what the loader path will send can be told apart before anyone publishes or writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mira {

struct HexNote {
    enum Kind {
        Checksum,    // a record whose checksum is wrong: the text is damaged
        NoEnd,       // no end-of-file record: the text may be cut short
        Malformed,   // not a record at all, a short or long one, an unknown type
        Difference,  // the loader path reads it otherwise (text after the end, a short record)
        // The data records do not follow each other from address 0 (data above 0, an extended
        // address other than 0, a gap, an overlap, a record past 0xFFFF): the loader writes
        // the data from 0 one after another, so what it writes is not what the file says.
        Layout,
    };
    Kind kind;
    size_t line;  // counted from 1; 0 for the text as a whole
    std::string text;
};

struct StrictHex {
    // The data from the lowest address to the end of the highest record, gaps as 0x00 (as
    // objcopy -O binary writes them); empty when there is no data or the span is absurd.
    std::vector<uint8_t> bytes;
    uint32_t lowestAddress = 0;
    bool endRecord = false;
    std::vector<HexNote> notes;  // in line order, the text as a whole last
};

// Reads text line by line ("\n" ends a line, a "\r" before it is dropped).
StrictHex ReadHexStrict(std::string_view text);

// "line N: text", or the text alone for the text as a whole.
std::string DescribeNote(const HexNote& note);

}  // namespace mira
