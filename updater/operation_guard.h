// One operation at a time: a transfer or a mode switch dispatches window messages while it runs,
// so a click can arrive in the middle of it. Such a click must not start a second operation.
#pragma once

namespace mira {

bool OperationRunning();

// Marks an operation as running for its lifetime.
class OperationScope {
  public:
    OperationScope();
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
};

}  // namespace mira
