// What the editions keep for the whole run (the trace log and the notices are the default
// context's). One instance.
#pragma once

#include <cstdint>
#include <string>

namespace mira {

struct BaseState {
    std::string exePath;
    int32_t editionBeta2 = 0;
    int32_t editionBeta = 0;
    int32_t editionNewId = 0;
    int32_t editionMp = 0;
};

extern BaseState baseState;

}  // namespace mira
