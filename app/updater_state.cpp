/*
 * Holds the shared state and view, and resets them, closing the trace log before traceFile is
 * overwritten.
 */
#include "app/updater_state.h"

#include "app/trace/notice.h"
#include "app/trace/trace_log.h"
#include "app/update_progress.h"

namespace mira {

UpdaterState state;
WizardView view;

void ResetProcessState() {
    CloseTraceLog();
    state = UpdaterState{};
    view = WizardView{};
    ForgetLastErrorNotice();
    ResetProgress();
}

}  // namespace mira
