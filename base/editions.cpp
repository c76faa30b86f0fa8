/*
 * Derives the edition flags from substrings of a path, clearing earlier values first.
 */
#include "base/editions.h"

namespace mira {

static bool Holds(const std::string& path, const char* a, const char* b) {
    return path.find(a) != std::string::npos || path.find(b) != std::string::npos;
}

void SetEditionFlags(Editions& e, const std::string& path) {
    e.editionBeta2 = e.editionBeta = e.editionNewId = e.editionMp = 0;
    // Must be tested before "_BETA", which is also found inside "_BETA2": "X_BETA2.exe" sets
    // editionBeta2 alone.
    if (Holds(path, "_BETA2", "BETA2_"))
        e.editionBeta2 = 1;
    else if (Holds(path, "_BETA", "BETA_"))
        e.editionBeta = 1;
    else if (Holds(path, "_NEWID", "NEWID_"))
        e.editionNewId = 1;
    if (Holds(path, "_MP", "MP_")) e.editionMp = 1;
}

}  // namespace mira
