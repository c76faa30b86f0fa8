/*
 * Sets the shared state's edition flags from case-sensitive markers found anywhere in a path,
 * folder names included.
 */
#include "app/editions.h"

#include "app/updater_state.h"

namespace mira {

static bool Holds(const std::string& path, const char* a, const char* b) {
    return path.find(a) != std::string::npos || path.find(b) != std::string::npos;
}

void SetEditionFlags(const std::string& path) {
    state.editionBeta2 = state.editionBeta = state.editionNewId = state.editionMp = 0;
    // Must come before the _BETA test, which "_BETA2" would also match.
    if (Holds(path, "_BETA2", "BETA2_"))
        state.editionBeta2 = 1;
    else if (Holds(path, "_BETA", "BETA_"))
        state.editionBeta = 1;
    else if (Holds(path, "_NEWID", "NEWID_"))
        state.editionNewId = 1;
    // Independent of the chain above: "x_BETA_MP" sets both editionBeta and editionMp.
    if (Holds(path, "_MP", "MP_")) state.editionMp = 1;
}

}  // namespace mira
