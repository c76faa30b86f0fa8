#include "updater/updater_state.h"

#include "base/base_state.h"
#include "base/notice.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "firmware/catalogue.h"
#include "updater/sessions.h"

namespace mira {

UpdaterState state;
WizardView view;

void ResetProcessState() {
    CloseTraceLog();
    RunNotices().uiActive = 1;
    baseState = BaseState{};
    ResetSessions();
    // The settings main gives (the server, a --firmware file) outlive the run's state.
    Catalogue catalogue;
    catalogue.SetServer(state.catalogue.Server());
    catalogue.SetLocalFirmware(state.catalogue.LocalFirmware());
    state = UpdaterState{};
    state.catalogue = catalogue;
    view = WizardView{};
    // A listener left by an earlier run (a test's lambda over its own locals) must not be called.
    ResetProgress();
}

}  // namespace mira
