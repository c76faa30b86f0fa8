/*
 * Keeps the updater's count of running operations; a result still pending counts as running too,
 * even at zero.
 */
#include "updater/operation_guard.h"

#include "updater/updater.h"

namespace mira {

bool OperationRunning() {
    const Updater& u = updater();
    return u.operationsRunning != 0 || u.view.resultPending != 0;
}

OperationScope::OperationScope() {
    ++updater().operationsRunning;
}

OperationScope::~OperationScope() {
    --updater().operationsRunning;
}

}  // namespace mira
