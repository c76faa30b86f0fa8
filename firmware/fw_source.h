// Where a firmware text comes from.
#pragma once

namespace mira {

// A short narrow text naming a firmware source: "rc" for a built-in image (named by a resource
// id) or "file" for "tmp.hex" in the working directory, which the catalogue downloads. Any other
// text is refused by the reader.
using FwSource = const char*;

inline constexpr FwSource kFwSourceRc = "rc";
inline constexpr FwSource kFwSourceFile = "file";

}  // namespace mira
