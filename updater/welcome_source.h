// Where the welcome page's firmware comes from: the catalogue fetch made once the window shows,
// the page's actions that choose another source, and what the page (or a terminal) says of it.
#pragma once

namespace mira {

// The title of the notices about malformed settings lines (a warning: the run goes on).
inline constexpr char kSettingsNoticeTitle[] = "NOTICE (settings)";

}  // namespace mira
