// The bytes of a settings file as editors save them, made into lines of UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mira {

// The text of a settings file in UTF-8: a UTF-8 byte-order mark is skipped; a UTF-16 text with
// its byte-order mark (little- or big-endian, as Notepad's "Unicode" saves it) is converted.
// False with why ("holds a NUL byte", "is UTF-16 text without a byte-order mark") when the bytes
// cannot be taken as text at all; single lines that are not UTF-8 are the parser's to name.
bool DecodeSettingsText(std::string_view bytes, std::string& utf8, std::string& why);

// The lines of text: "\r\n", "\n" and a lone "\r" each end one; the line ends are dropped.
std::vector<std::string> SplitLines(std::string_view text);

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(std::string_view text);

}  // namespace mira
