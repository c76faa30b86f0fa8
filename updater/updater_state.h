// The wizard's state and the catalogue. The layers below keep their own records (baseState; the
// device sessions are updater/sessions.h's); routines read and write the fields directly, as
// plain variables, on the one user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/catalogue.h"
#include "updater/page.h"

namespace mira {

struct UpdaterState {
    Page page = Page::Welcome();
    Catalogue catalogue;
};

// Presentation state only the wizard uses.
struct WizardView {
    int32_t paintBusy = 0;
    Page lastPaintedState = Page::Updating(0);  // the update run paints its first page itself
    int32_t pollBusy = 0;
    int32_t controllerSeen = 0;
    int32_t compatSelected = 0;
    int32_t exitCleanupDone = 0;  // ExitCleanup runs at most once
    int32_t resultPending = 0;    // the wizard's run is over, its Complete page not yet painted
    int32_t closeRefused = 0;     // a close request came during this run: the page says so
    int32_t applicationSeen = 0;  // the polling found the adapter running its application
    std::string paintedNote;      // the welcome page's note as last painted
};

extern UpdaterState state;
extern WizardView view;

// Every layer's record back to its initial values, but for the catalogue's settings (the server,
// a --firmware file) (for tests; closes the trace file and any open device).
void ResetProcessState();

}  // namespace mira
