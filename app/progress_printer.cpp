/*
 * Turns a stream of progress reports into text by comparing each with the stage and tenth last
 * seen, so repeats add no lines. Only the terminal bar leaves its line unfinished; barOpen_
 * remembers that, and the next stage's line or the closing line ends it first.
 */
#include "app/progress_printer.h"

#include "base/shown_text.h"

namespace mira {

void ProgressPrinter::EndBarLine() {
    if (!barOpen_) return;
    std::fputc('\n', out_);
    barOpen_ = false;
}

void ProgressPrinter::OnChange(const UpdateProgress& p) {
    // Compared before last_ is overwritten; Idle is recorded too, so a stage that follows it
    // counts as new.
    const bool newStage = p.stage != last_;
    last_ = p.stage;
    if (p.stage == UpdateStage::Idle) return;
    if (p.stage != UpdateStage::Writing) {
        if (!newStage) return;
        EndBarLine();
        std::fprintf(out_, "%s\n", StageText(p).c_str());
        std::fflush(out_);
        return;
    }
    // -1 matches no tenth, so a new write prints its 0 % line.
    if (newStage) lastTenth_ = -1;
    if (terminal_) {
        constexpr int kWidth = 30;
        // Rounds down: 45 % fills 13 of 30 cells, and the padding takes the other 17. percent must
        // stay within 0 to 100 for the bar to keep its width.
        const int filled = p.percent * kWidth / 100;
        std::fprintf(out_, "\rWriting firmware [%.*s%*s] %3d %%", filled,
                     "##############################", kWidth - filled, "", p.percent);
        barOpen_ = true;
    } else {
        // 47 % gives tenth 4, printed as 40.
        const int tenth = p.percent / 10;
        if (tenth == lastTenth_) return;
        lastTenth_ = tenth;
        std::fprintf(out_, "%s\n", StageText({UpdateStage::Writing, tenth * 10}).c_str());
    }
    std::fflush(out_);
}

void ProgressPrinter::Finish(const std::string& version, uint32_t checksum, bool succeeded,
                             uint64_t elapsedMs) {
    EndBarLine();
    // Cut, not rounded: 12380 ms reads 12.3 s.
    const auto s = static_cast<unsigned long long>(elapsedMs / 1000);
    const auto tenths = static_cast<unsigned long long>(elapsedMs % 1000 / 100);
    const char* outcome = succeeded ? "done" : "failed";
    const char* of = simulatedTime_ ? " of simulated time" : "";
    if (version.empty())
        std::fprintf(out_, "no firmware was in hand: %s in %llu.%llu s%s\n", outcome, s, tenths,
                     of);
    else if (checksum == 0)  // the built-in image, with no catalogue sum to check it against
        std::fprintf(out_, "firmware %s, no checksum was in hand: %s in %llu.%llu s%s\n",
                     ShowControls(version, false).c_str(), outcome, s, tenths, of);
    else
        std::fprintf(out_, "firmware %s, checksum 0x%04x: %s in %llu.%llu s%s\n",
                     ShowControls(version, false).c_str(), static_cast<unsigned>(checksum), outcome,
                     s, tenths, of);
    std::fflush(out_);
}

}  // namespace mira
