// mira-updater --inspect FILE [--output IMAGE.bin]: for the people who publish firmware.
#pragma once

#include <cstdio>
#include <string>

namespace mira {

// Reads file as the loader path reads "tmp.hex" and prints the image length and the 16-bit sum of
// its bytes (what the loader reports as its final checksum after writing them, so what the
// catalogue line must carry); with output, also writes the flat image there, complete or not at
// all. Needs no window: when none is set, notices are printed on err. Returns the exit status: 0,
// or 1 with the error text on err.
int RunInspect(const std::string& file, const std::string& output);
int RunInspect(const std::string& file, const std::string& output, std::FILE* out, std::FILE* err);

}  // namespace mira
