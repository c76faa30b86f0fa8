// Editions, told by marks in the program file's path.
#pragma once

#include <string>

namespace mira {

inline constexpr const char* kProgramVersion = "0.1.0";

// Sets the four edition flags of baseState from path (folders count; case-sensitive): "_BETA2" or
// "BETA2_", else "_BETA" or "BETA_", else "_NEWID" or "NEWID_"; and independently "_MP" or "MP_".
void SetEditionFlags(const std::string& path);

}  // namespace mira
