// Text that came from outside (a server's reply, an index field, a settings line, a file name) as
// a terminal, a record or a log may be given it: shown, never obeyed.
#pragma once

#include <string>
#include <string_view>

namespace mira {

// text with every control character (C0, DEL, and C1 as UTF-8 writes it) and every byte that is
// no part of well-formed UTF-8 written as "\xNN" (one per byte, lower-case hex digits), so "\e[2J"
// becomes the six characters "\x1b[2J". A backslash stays as it is. Line feeds and tabs stay
// when lines is true (a log's lines); otherwise they are shown too (one record field).
std::string ShowControls(std::string_view text, bool lines = true);

}  // namespace mira
