/*
 * Keeps the latest stage and percentage of a run and calls the listeners when that pair changes.
 * The calls carry no arguments, so a listener reads the new state through Current().
 */
#include "base/update_progress.h"

#include <algorithm>

namespace mira {
void ProgressSink::Report(UpdateStage stage, int percent) {
    // Outside Writing the percentage becomes 0, so repeating a stage is no change; while Writing,
    // 130 counts as 100.
    percent = stage == UpdateStage::Writing ? std::clamp(percent, 0, 100) : 0;
    if (stage == current_.stage && percent == current_.percent) return;
    // Stored before the calls, so listeners see the new state.
    current_ = {stage, percent};
    for (const auto& l : listeners_) l();
}

void ProgressSink::AddListener(std::function<void()> listener) {
    listeners_.push_back(std::move(listener));
}

void ProgressSink::Reset() {
    listeners_.clear();
    current_ = {};
}

std::string StageText(const UpdateProgress& progress) {
    switch (progress.stage) {
        case UpdateStage::Downloading:
            return "Downloading firmware";
        case UpdateStage::EnteringLoader:
            return "Switching the adapter to its update mode (up to 30 s)";
        case UpdateStage::Writing:
            return "Writing firmware " + std::to_string(progress.percent) + " %";
        case UpdateStage::Checking:
            return "Checking";
        case UpdateStage::Restarting:
            return "Restarting the adapter (up to 30 s)";
        case UpdateStage::Idle:
            break;
    }
    return {};
}

}  // namespace mira
