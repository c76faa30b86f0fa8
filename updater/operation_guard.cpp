#include "updater/operation_guard.h"

namespace mira {

static int running = 0;

bool OperationRunning() {
    return running != 0;
}

OperationScope::OperationScope() {
    ++running;
}

OperationScope::~OperationScope() {
    --running;
}

}  // namespace mira
