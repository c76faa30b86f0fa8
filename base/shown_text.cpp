/*
 * Walks the text once, copying printable ASCII and well-formed UTF-8 and spelling out the rest in
 * hex. The decoder gives both a length and a code point, because a valid sequence may still encode
 * a control character.
 */
#include "base/shown_text.h"

#include <cstdint>

namespace mira {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] (2 to 4), or 0 when there is none.
size_t SequenceAt(std::string_view text, size_t i, uint32_t& cp) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n;
    uint32_t least;
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (d & 0x3F);
    }
    // least refuses overlong forms: C0 AF decodes to 0x2F, below 0x80. cp is already changed when
    // 0 is returned, so callers must test the length first.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void AppendEscaped(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    // The high half goes first: 0x1B gives "1", then "b".
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

std::string ShowControls(std::string_view text, bool lines) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            if (lines && (c == '\n' || c == '\t'))
                out += static_cast<char>(c);
            else
                AppendEscaped(out, c);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        const size_t n = SequenceAt(text, i, cp);
        if (n == 0 || (cp >= 0x80 && cp <= 0x9F)) {
            // A stray byte, or a C1 control: each of its bytes is shown.
            const size_t bytes = n == 0 ? 1 : n;
            for (size_t k = 0; k < bytes; ++k)
                AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
            // A stray byte moves on by one only, so E2 41 becomes "\xe2A" and the letter survives.
            // C2 9B is a whole sequence for 0x9B and becomes "\xc2\x9b".
            i += bytes;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace mira
