// Editions, told by marks in the program file's path.
#pragma once

#include <cstdint>
#include <string>

namespace mira {

inline constexpr const char* kProgramVersion = "0.1.0";

// What the program file's path says of the build.
struct Editions {
    std::string exePath;  // the program file
    int32_t editionBeta2 = 0;
    int32_t editionBeta = 0;
    int32_t editionNewId = 0;
    int32_t editionMp = 0;
};

// Sets the four edition flags from path (folders count; case-sensitive): "_BETA2" or "BETA2_",
// else "_BETA" or "BETA_", else "_NEWID" or "NEWID_"; and independently "_MP" or "MP_".
void SetEditionFlags(Editions& editions, const std::string& path);

}  // namespace mira
