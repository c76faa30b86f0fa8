#include "firmware/index_line.h"

#include <cstring>

#include "base/hex_digit.h"

namespace mira {

namespace {

bool Contains(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

}  // namespace

bool ReadIndexLine(std::FILE* file, char (&line)[kIndexLineSize]) {
    std::size_t n = 0;
    while (n < kIndexLineSize - 1) {
        int c = std::getc(file);
        if (c == EOF) break;
        if (c == '\r') {
            // Text mode: CR LF is one line end; a lone CR is an ordinary character.
            int next = std::getc(file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n > 0;
}

bool IsProductEntry(const char* line) {
    return std::strstr(line, "KV_MIRAOEM,v") != nullptr;
}

IndexEntry ParseIndexEntry(const char* line) {
    IndexEntry entry;
    const char* p = line;
    while (*p) {
        while (*p == ',') ++p;
        if (!*p) break;
        const char* end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        const std::string field(p, end);
        p = end;

        if (field[0] == 'v' || field[0] == 'V') entry.version = field;
        if ((Contains(field, "0x") || Contains(field, "0X")) && !Contains(field, "TARN0X")) {
            // Positions 2 to 5, up to the first character that is not a hex digit.
            uint32_t value = 0;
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

bool RemoteFileName(const std::string& field, std::string& name) {
    name = field;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace mira
