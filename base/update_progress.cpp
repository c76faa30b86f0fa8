#include "base/update_progress.h"

#include <algorithm>
#include <vector>

namespace mira {
namespace {

UpdateProgress current;
std::vector<std::function<void()>> listeners;

}  // namespace

const UpdateProgress& CurrentProgress() {
    return current;
}

void ReportProgress(UpdateStage stage, int percent) {
    percent = stage == UpdateStage::Writing ? std::clamp(percent, 0, 100) : 0;
    if (stage == current.stage && percent == current.percent) return;
    current = {stage, percent};
    for (const auto& l : listeners) l();
}

void AddProgressListener(std::function<void()> listener) {
    listeners.push_back(std::move(listener));
}

void ResetProgress() {
    listeners.clear();
    current = {};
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
