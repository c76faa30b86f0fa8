// Pages in test tables: by the number the trace log prints, and printed by it in a failure.
#pragma once

#include <ostream>

#include "updater/page.h"

namespace mira {

// The page the trace log prints as STATUS_OF_PNG:s (-2 to 20).
constexpr Page PageOfStatus(int32_t s) {
    if (s == -2) return Page::Welcome();
    if (s == -1) return Page::Failed();
    if (s == 20) return Page::Complete();
    return Page::Updating(s);
}

inline void PrintTo(const Page& page, std::ostream* os) {
    *os << "STATUS_OF_PNG:" << StatusOfPng(page);
}

}  // namespace mira
