// One operation at a time: a transfer or a mode switch dispatches window messages while it runs,
// so a click can arrive in the middle of it. Such a click must not start a second operation, and
// a close request must not hide a window whose work goes on.
#pragma once

namespace mira {

// True while an operation runs, and for the wizard's run until its result page is painted
// (the view's resultPending).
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
