/*
 * Makes the device sessions on first use and keeps them in updater(); a reset destroys them, so
 * earlier references die.
 */
#include "updater/sessions.h"

#include <memory>

#include "updater/updater.h"

namespace mira {

UpdaterSessions& sessions() {
    std::unique_ptr<UpdaterSessions>& current = updater().sessions;
    if (!current) current = std::make_unique<UpdaterSessions>(DefaultContext());
    return *current;
}

void ResetSessions() {
    updater().sessions = std::make_unique<UpdaterSessions>(DefaultContext());
}

}  // namespace mira
