// The older-version guard: a replayed old catalogue, even one the maker signed, does not take an
// adapter back to older firmware unasked. The version last written for the running edition is
// kept in the working folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/editions.h"
#include "base/trace_log.h"
#include "firmware/version_numbers.h"

namespace mira {

// The file in the working folder that holds the version last written for editions' index
// ("written-upg.txt" for the standard edition).
std::string WrittenVersionFile(const Editions& editions);

// The version last written for the edition; empty when none was recorded.
std::string LastWrittenVersion(const Editions& editions);

// Records version as the last written: written aside and renamed into place, so a crash leaves
// the old record or the new one. False when it could not be written (traced in trace).
bool RecordWrittenVersion(TraceLogger& trace, const Editions& editions, const std::string& version);

}  // namespace mira
