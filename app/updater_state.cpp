#include "app/updater_state.h"

#include "app/trace/trace_log.h"

namespace mira {

UpdaterState state;
WizardView view;

void ResetProcessState() {
    CloseTraceLog();
    state = UpdaterState{};
    view = WizardView{};
}

}  // namespace mira
