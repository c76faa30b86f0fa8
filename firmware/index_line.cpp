/*
 * Finds this product's entry in an index file and, when nothing can be downloaded from it, says
 * why in words for a person. ReadIndexPiece feeds both FindProductEntry and ScanIndex, which hand
 * the first piece holding the key to ParseIndexEntry. ScanIndex also keeps the line numbers that
 * IndexProblem turns into its message. Reading starts wherever the file stands, and that position
 * is the only state carried between calls.
 */
#include "firmware/index_line.h"

#include <cstring>
#include <string>

#include "base/hex_digit.h"

namespace mira {

namespace {

bool Contains(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

// ReadIndexLine, returning how many characters were read (a NUL read from the file among them).
std::size_t ReadIndexPiece(std::FILE* file, char (&line)[kIndexLineSize]) {
    std::size_t n = 0;
    // One place stays free for the NUL written after the loop, so a piece holds at most 511
    // characters, its "\n" included.
    while (n < kIndexLineSize - 1) {
        int c = std::getc(file);
        if (c == EOF) break;
        if (c == '\r') {
            // CR LF is one line end; a lone CR (old Mac files) ends a line too.
            int next = std::getc(file);
            // The character after a lone CR begins the next line, so it goes back. One pushed-back
            // character is all the C standard guarantees, and no more is needed.
            if (next != '\n' && next != EOF) std::ungetc(next, file);
            c = '\n';
        }
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n;
}

}  // namespace

bool ReadIndexLine(std::FILE* file, char (&line)[kIndexLineSize]) {
    // The count decides, not the text: a line that starts with a NUL looks empty as a string but
    // must not end the caller's loop.
    return ReadIndexPiece(file, line) > 0;
}

bool IsProductEntry(const char* line) {
    // The search ends at the first NUL in the piece, and a key split between two pieces is found
    // in neither.
    return std::strstr(line, kProductKey) != nullptr;
}

IndexEntry ParseIndexEntry(const char* line) {
    // For example, "KV_MIRAOEM,v1.2,0x1A2B,fw.hex\n" gives version "v1.2", checksum 0x1A2B and
    // file name "fw.hex\n".
    IndexEntry entry;
    const char* p = line;
    while (*p) {
        while (*p == ',') ++p;
        // Commas at the end of the line lead here. Past this check a field has at least one
        // character.
        if (!*p) break;
        const char* end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        const std::string field(p, end);
        p = end;

        if (field[0] == 'v' || field[0] == 'V') entry.version = field;
        // TARN0X itself contains "0X", so without the exception such a field would be taken for a
        // checksum.
        if ((Contains(field, "0x") || Contains(field, "0X")) && !Contains(field, "TARN0X")) {
            // Positions 2 to 5, up to the first character that is not a hex digit.
            uint32_t value = 0;
            // The positions count from the start of the field, wherever its "0x" stands. "0x1A2B"
            // goes 0x1, 0x1A, 0x1A2, 0x1A2B; four digits at most keep the value within 16 bits.
            // With no digit there the checksum is set to 0, not left empty.
            for (std::size_t i = 2; i < 6 && i < field.size(); ++i) {
                int d = HexDigit(field[i]);
                if (d < 0) break;
                value = value * 16 + static_cast<uint32_t>(d);
            }
            entry.checksum = value;
        }
        if (Contains(field, ".hex") || Contains(field, ".HEX") || Contains(field, ".Hex")) {
            entry.fileName = field;
            break;
        }
    }
    return entry;
}

std::optional<IndexEntry> FindProductEntry(std::FILE* file) {
    char line[kIndexLineSize];
    while (ReadIndexLine(file, line)) {
        if (IsProductEntry(line)) return ParseIndexEntry(line);
    }
    return std::nullopt;
}

IndexScan ScanIndex(std::FILE* file) {
    IndexScan scan;
    char line[kIndexLineSize];
    bool lineGoesOn = false;  // the piece before was not a whole line
    std::size_t pieceLine = 0;
    for (std::size_t n; (n = ReadIndexPiece(file, line)) > 0;) {
        if (!lineGoesOn) ++scan.lines;
        pieceLine = scan.lines;
        // memchr looks at all n characters read; a string function would stop at the very NUL
        // being looked for.
        const bool nul = std::memchr(line, '\0', n) != nullptr;
        if (nul && !scan.nulLine) scan.nulLine = pieceLine;
        // A full piece without "\n" means the next piece continues the same line. A line of 600
        // characters comes as 511 and then the remaining 89 with its "\n", and raises the line
        // count once.
        lineGoesOn = n >= kIndexLineSize - 1 && line[n - 1] != '\n';
        if (lineGoesOn && !scan.longLine) scan.longLine = pieceLine;
        if (!scan.entry && IsProductEntry(line)) {
            scan.entry = ParseIndexEntry(line);
            scan.entryLine = pieceLine;
        }
        // The rest of the entry's line is still read, so that a NUL in a later piece is noted; the
        // lines after it are not, and scan.lines stops there.
        if (scan.entry && !lineGoesOn) break;
    }
    return scan;
}

std::string IndexProblem(const IndexScan& scan, const std::string& indexName) {
    const std::string key = std::string("\"") + kProductKey + "\"";
    const std::string fix =
        ": the index on the server needs fixing; --firmware FILE writes a local file meanwhile";
    auto lineNo = [](std::size_t n) { return "line " + std::to_string(n); };
    // The cases go from the general to the particular, and the first that applies gives the
    // message. Each later one relies on the earlier: scan.entry may be dereferenced only after the
    // check that it is set.
    if (scan.lines == 0)
        return "the index " + indexName + " is empty, so it has no line " +
               "holding this product's key " + key + fix;
    if (!scan.entry) {
        std::string text = "no line of the index " + indexName + " (" + std::to_string(scan.lines) +
                           " lines) holds this product's key " + key;
        if (scan.longLine)
            text += "; " + lineNo(scan.longLine) + " is longer than the " +
                    std::to_string(kIndexLineSize - 1) + " characters a line may have";
        if (scan.nulLine)
            text += "; " + lineNo(scan.nulLine) + " holds a NUL character, which ends its reading";
        return text + fix;
    }
    const std::string where = lineNo(scan.entryLine) + " of the index " + indexName +
                              ", which holds this product's key " + key;
    std::string name;
    if (!scan.entry->fileName) {
        std::string text = where + ", names no .hex file";
        // entryLine is at least 1 once there is an entry, so a nulLine or longLine of 0, meaning
        // none, cannot match it.
        if (scan.nulLine == scan.entryLine)
            text += " before a NUL character, which ends its reading";
        else if (scan.longLine == scan.entryLine)
            text +=
                " within the " + std::to_string(kIndexLineSize - 1) + " characters a line may have";
        return text + fix;
    }
    if (!RemoteFileName(*scan.entry->fileName, name))
        return where +
               ", names a firmware file with a control character in its name, which is "
               "not asked of the server" +
               fix;
    return {};
}

namespace {

// The length of the UTF-8 sequence at p (at most n bytes there): 0 when it is invalid, -1 when
// it is valid so far but cut short by the end.
int Utf8Sequence(const unsigned char* p, std::size_t n) {
    int length;
    unsigned lowest;
    if (p[0] < 0x80) return 1;
    // 0xC0 and 0xC1 could begin only overlong forms, so two-byte sequences start at 0xC2.
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // The shift leaves the lead byte's own value bits: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. For C3 A9 the value starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    unsigned value = p[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= n) return -1;
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if (value < lowest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    return length;
}

}  // namespace

std::string IndexTextForPeople(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const int length = Utf8Sequence(p + i, n - i);
        if (length < 0) return text.substr(0, i);
        // One invalid sequence decides for the whole text, which is then converted from its first
        // byte; the two encodings are not mixed.
        if (length == 0) break;
        i += static_cast<std::size_t>(length);
    }
    if (i == n) return text;
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 values equal their code points, so two bytes are enough: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool RemoteFileName(const std::string& field, std::string& name) {
    name = field;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    // As unsigned char, bytes from 0x80 up pass; as a signed char they would be negative and count
    // as control characters. A tab is refused, and name is already changed when the answer is
    // false.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace mira
