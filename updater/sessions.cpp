#include "updater/sessions.h"

#include <memory>

#include "updater/updater.h"

namespace mira {

UpdaterSessions& sessions() {
    return *updater().devices;
}

void ResetSessions() {
    // The old sessions close their handles before the new ones exist.
    updater().devices.reset();
    updater().devices = std::make_unique<UpdaterSessions>(DefaultContext());
}

}  // namespace mira
