// mira-updater --inspect FILE [--output IMAGE.bin]: for the people who publish firmware.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/trace_log.h"

namespace mira {

// Reads file as the loader path reads "tmp.hex" and prints the image length and the 16-bit sum of
// its bytes (what the loader reports as its final checksum after writing them, so what the
// catalogue line must carry); with output, also writes the flat image there, complete or not at
// all. The file is also read strictly by address; when that reading differs from the loader
// path's, or the file is damaged (record checksums, no end-of-file record, no record at all),
// the strict length and sum are printed too, each difference goes to err with its line, nothing
// is written and the status is 1. Needs no window: notices are printed on err. Returns the exit
// status: 0, or 1 with the error text on err. debugOutput: where the trace goes as well (empty:
// the reader's own trace lines go to err). json: the readings, the differences, the notices and
// last the outcome as one JSON object per line on standard output, the text then all on
// standard error.
int RunInspect(const std::string& file, const std::string& output, bool json,
               const DebugOutput& debugOutput);

struct Context;
struct HexImage;

// Why the updater would refuse text as a download, each reason in a few words (the strict
// reading's notes with their lines, a reading that differs from the loader path's, no data, a
// 0x0000 sum, a length the loader does not take); none when it would take it. image: the loader
// path's reading.
std::vector<std::string> FirmwareTextProblems(Context& ctx, const std::string& text,
                                              HexImage& image);
int RunInspect(const std::string& file, const std::string& output, std::FILE* out, std::FILE* err,
               DebugOutput debugOutput = {}, std::FILE* json = nullptr);

}  // namespace mira
