// How far an update has come, in words a user reads: the stage and, while writing, the share of
// the image already written. Protocol code reports here; the wizard's page and the headless
// progress printer listen.
#pragma once

#include <functional>
#include <string>

namespace mira {

enum class UpdateStage { Idle, Downloading, EnteringLoader, Writing, Checking, Restarting };

struct UpdateProgress {
    UpdateStage stage = UpdateStage::Idle;
    int percent = 0;  // 0 to 100, while Writing
};

const UpdateProgress& CurrentProgress();

// Records the stage (and the percentage while writing); calls the listener when either changed.
void ReportProgress(UpdateStage stage, int percent = 0);

// Adds a listener called after each change (the page, the headless printer).
void AddProgressListener(std::function<void()> listener);
// Back to Idle, without listeners.
void ResetProgress();

// "Downloading firmware", "Switching the adapter to its update mode", "Writing firmware 45 %",
// "Checking", "Restarting the adapter"; empty when idle.
std::string StageText(const UpdateProgress& progress);

}  // namespace mira
