// Resetting every layer's record between tests; the wizard's own state is the Updater's, the
// device sessions are updater/sessions.h's.
#pragma once

#include "updater/updater.h"

namespace mira {

// Every layer's record back to its initial values, and the updater's run (but for the
// catalogue's settings: the server, a --firmware file) (for tests; closes the trace file and any
// open device).
void ResetProcessState();

}  // namespace mira
