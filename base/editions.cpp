#include "base/editions.h"

#include "base/base_state.h"

namespace mira {

static bool Holds(const std::string& path, const char* a, const char* b) {
    return path.find(a) != std::string::npos || path.find(b) != std::string::npos;
}

void SetEditionFlags(const std::string& path) {
    baseState.editionBeta2 = baseState.editionBeta = baseState.editionNewId = baseState.editionMp =
        0;
    if (Holds(path, "_BETA2", "BETA2_"))
        baseState.editionBeta2 = 1;
    else if (Holds(path, "_BETA", "BETA_"))
        baseState.editionBeta = 1;
    else if (Holds(path, "_NEWID", "NEWID_"))
        baseState.editionNewId = 1;
    if (Holds(path, "_MP", "MP_")) baseState.editionMp = 1;
}

}  // namespace mira
