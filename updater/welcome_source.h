// Where the welcome page's firmware comes from: the catalogue fetch made once the window shows,
// the page's actions that choose another source, and what the page (or a terminal) says of it.
#pragma once

#include <cstddef>

namespace mira {

// The title of the notices about malformed settings lines (a warning: the run goes on).
inline constexpr char kSettingsNoticeTitle[] = "NOTICE (settings)";
// A settings file that cannot be read: the run refuses to fetch or write firmware.
inline constexpr char kSettingsErrorTitle[] = "ERROR (settings)";
// How many malformed settings lines one notice names before it counts the rest.
inline constexpr size_t kSettingsProblemsNamed = 5;

}  // namespace mira
