// The catalogue's index files: one product entry per line, fields separated by commas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace mira {

// Lines are read into a buffer of this size; a longer line is read in pieces, each handled as a
// line of its own.
inline constexpr std::size_t kIndexLineSize = 512;

// What one product entry names. Empty when the entry has no such field.
struct IndexEntry {
    std::optional<std::string> version;   // the last field before the file name beginning v or V
    std::optional<uint32_t> checksum;     // the last checksum field before the file name
    std::optional<std::string> fileName;  // the first field naming a .hex file, as it stands
};

// Reads the next line, or the next piece of a long one, as text: CR LF reads as "\n", which
// stays at the end. At most kIndexLineSize - 1 characters; false at the end of the file.
bool ReadIndexLine(std::FILE* file, char (&line)[kIndexLineSize]);

// This product's entry holds "KV_MIRAOEM,v": the product-line key and the start of a version.
bool IsProductEntry(const char* line);

// Splits an entry at commas (runs of commas are one separator) and takes, in field order: a
// field beginning "v" or "V" as the version; a field holding "0x" or "0X" but not "TARN0X" as
// the checksum, the hex digits at its positions 2 to 5; a field holding ".hex", ".HEX" or ".Hex"
// as the file name, which ends the entry. A line's end stays on its last field.
IndexEntry ParseIndexEntry(const char* line);

// The first product entry of an index file; nullopt when no line holds the key.
std::optional<IndexEntry> FindProductEntry(std::FILE* file);

// The file name as it may go to the server: its end-of-line characters removed. False when
// another control character remains: such a name would smuggle commands into the conversation.
bool RemoteFileName(const std::string& field, std::string& name);

}  // namespace mira
