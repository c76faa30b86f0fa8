#include "updater/updater_state.h"

#include "base/notice.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "updater/sessions.h"

namespace mira {

void ResetProcessState() {
    CloseTraceLog();
    RunNotices().uiActive = 1;
    ResetSessions();
    updater().ResetRun();
    // A listener left by an earlier run (a test's lambda over its own locals) must not be called.
    ResetProgress();
}

}  // namespace mira
