#include "updater/operation_guard.h"

#include "updater/updater_state.h"

namespace mira {

static int running = 0;

bool OperationRunning() {
    return running != 0 || view.resultPending != 0;
}

OperationScope::OperationScope() {
    ++running;
}

OperationScope::~OperationScope() {
    --running;
}

}  // namespace mira
