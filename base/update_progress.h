// How far an update has come, in words a user reads: the stage and, while writing, the share of
// the image already written. Protocol code reports to its context's sink; the wizard's page and the
// headless progress printer listen.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mira {

enum class UpdateStage { Idle, Downloading, EnteringLoader, Writing, Checking, Restarting };

struct UpdateProgress {
    UpdateStage stage = UpdateStage::Idle;
    int percent = 0;  // 0 to 100, while Writing
};

// Where a run's progress goes: it keeps the stage (and the percentage while writing) and tells
// its listeners of each change, on the thread of its run (the only one that uses it).
class ProgressSink {
  public:
    ProgressSink() = default;
    ProgressSink(const ProgressSink&) = delete;
    ProgressSink& operator=(const ProgressSink&) = delete;

    const UpdateProgress& Current() const { return current_; }
    // Records the stage (and the percentage while writing); calls the listeners when either
    // changed.
    void Report(UpdateStage stage, int percent = 0);
    // Adds a listener called after each change (the page, the headless printer).
    void AddListener(std::function<void()> listener);
    // Back to Idle, without listeners.
    void Reset();

  private:
    UpdateProgress current_;
    std::vector<std::function<void()>> listeners_;
};

// "Downloading firmware", "Switching the adapter to its update mode", "Writing firmware 45 %",
// "Checking", "Restarting the adapter"; empty when idle.
std::string StageText(const UpdateProgress& progress);

}  // namespace mira
