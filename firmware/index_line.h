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

// Reads the next line, or the next piece of a long one, as text: CR LF and a lone CR read as
// "\n", which stays at the end. At most kIndexLineSize - 1 characters; false at the end of the
// file.
bool ReadIndexLine(std::FILE* file, char (&line)[kIndexLineSize]);

// This product's entry holds kProductKey: the product-line key and the start of a version.
inline constexpr const char kProductKey[] = "KV_MIRAOEM,v";
bool IsProductEntry(const char* line);

// Splits an entry at commas (runs of commas are one separator) and takes, in field order: a
// field beginning "v" or "V" as the version; a field holding "0x" or "0X" but not "TARN0X" as
// the checksum, the hex digits at its positions 2 to 5; a field holding ".hex", ".HEX" or ".Hex"
// as the file name, which ends the entry. A line's end stays on its last field.
IndexEntry ParseIndexEntry(const char* line);

// The first product entry of an index file; nullopt when no line holds the key.
std::optional<IndexEntry> FindProductEntry(std::FILE* file);

// What reading an index found: the entry, and what a person needs to know when it is unusable.
struct IndexScan {
    std::optional<IndexEntry> entry;
    std::size_t lines = 0;      // lines read (a long line's pieces count once)
    std::size_t entryLine = 0;  // the entry's line, counted from 1
    std::size_t longLine = 0;   // the first line longer than kIndexLineSize - 1; 0: none
    std::size_t nulLine = 0;    // the first line holding a NUL character; 0: none
};

// FindProductEntry, keeping what IndexProblem needs.
IndexScan ScanIndex(std::FILE* file);

// Why the index named indexName gives no firmware to download: the key looked for, the file and
// what was wrong with the line, and what to do. Empty when the entry names a file that may go to
// the server.
std::string IndexProblem(const IndexScan& scan, const std::string& indexName);

// An index field as people read it, in UTF-8, the same on the welcome page and on the terminal:
// valid UTF-8 stays as it is (a sequence cut short at the very end, as by the version's 11-byte
// limit, is dropped); any other text is read as Latin-1, as old indexes were written.
std::string IndexTextForPeople(const std::string& text);

// The file name as it may go to the server: its end-of-line characters removed. False when
// another control character remains: such a name would smuggle commands into the conversation.
bool RemoteFileName(const std::string& field, std::string& name);

}  // namespace mira
