// One operation at a time: a transfer or a mode switch dispatches window messages while it runs,
// so a click can arrive in the middle of it. Such a click must not start a second operation, and
// a close request must not hide a window whose work goes on.
#pragma once

#include <cstdint>

namespace mira {

// Counts an operation as running in count (the run's) for its lifetime.
class OperationScope {
  public:
    explicit OperationScope(int32_t& count) : count_(count) { ++count_; }
    ~OperationScope() { --count_; }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

  private:
    int32_t& count_;
};

}  // namespace mira
