/*
 * Turns the raw bytes of a settings file into lines of UTF-8. DecodeSettingsText picks the
 * encoding by the byte-order mark and sends UTF-16 through FromUtf16, which appends each code
 * point with AppendUtf8; SplitLines then cuts the text. Bytes not in UTF-16 are copied without a
 * UTF-8 check: ValidUtf8 is for the caller to run on single lines, so one bad line does not cost
 * the whole file.
 */
#include "updater/settings_text.h"

#include <cstdint>

namespace mira {
namespace {

// Expects no surrogate and at most 0x10FFFF. Each trailing byte carries six bits: U+20AC becomes
// E2 82 AC.
void AppendUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 after its byte-order mark; false when it ends in half a unit or a lone surrogate.
bool FromUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
    if (bytes.size() % 2) return false;
    auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return false;
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(cp, out);
    }
    return true;
}

}  // namespace

bool DecodeSettingsText(std::string_view bytes, std::string& utf8, std::string& why) {
    utf8.clear();
    why.clear();
    const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF")) {
        utf8.assign(bytes.substr(3));
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        // A failed conversion may already have appended text, so utf8 is cleared before returning.
        if (!FromUtf16(bytes.substr(2), bytes[0] == '\xFE', utf8)) {
            utf8.clear();
            why = "is UTF-16 text that ends in the middle of a character";
            return false;
        }
    } else {
        utf8.assign(bytes);
        const size_t nul = bytes.find('\0');
        if (nul != std::string_view::npos) {
            // ASCII saved as UTF-16 has a zero in every other byte.
            size_t zeros = 0;
            // Counts zeros only at positions of the first one's parity. "a\0b\0" has 2 zeros, and
            // 4 >= 2 means UTF-16; one zero in ten bytes gives 2 >= 5, a stray NUL.
            for (size_t i = nul % 2; i < bytes.size(); i += 2) zeros += bytes[i] == '\0';
            utf8.clear();
            why = zeros * 2 >= bytes.size() / 2 ? "is UTF-16 text without a byte-order mark"
                                                : "holds a NUL byte";
            return false;
        }
    }
    // Catches a NUL behind a byte-order mark, such as U+0000 in UTF-16; unmarked text with one has
    // returned already.
    if (utf8.find('\0') != std::string::npos) {
        utf8.clear();
        why = "holds a NUL character";
        return false;
    }
    return true;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(start, i - start));
        // Skips the '\n' of a pair, which would otherwise add an empty line and shift the line
        // numbers in the parser's messages.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A last line without a line end still counts, while "a\n" yields one line and no empty
    // second.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

bool ValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // n is the number of continuation bytes, least the smallest code point that needs that
        // length.
        size_t n = 0;
        uint32_t cp = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= text.size()) return false;
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // C0 AF decodes to 0x2F, below its least of 0x80, and is refused as overlong.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace mira
