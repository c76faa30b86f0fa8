// What the trace log, the notices and the editions keep for the whole run. One instance; the
// layers above keep their own records (the loader's, the adapter's, the wizard's).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mira {

struct BaseState {
    // 1 while the wizard's pages are shown: information notices stay silent and page texts are
    // drawn. 0 only after the device-information command, then for good.
    int32_t uiActive = 1;
    char logLine[256] = {};  // FormatLogLine's output
    std::FILE* traceFile = nullptr;
    std::string exePath;
    int32_t editionBeta2 = 0;
    int32_t editionBeta = 0;
    int32_t editionNewId = 0;
    int32_t editionMp = 0;
};

extern BaseState baseState;

}  // namespace mira
