// The progress of a headless update on standard error: a line per stage and per tenth of the
// write, or, on a terminal, one line that rewrites itself; and a closing line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/update_progress.h"

namespace mira {

class ProgressPrinter {
  public:
    // terminal: out is a terminal, so the write's bar may rewrite its line. simulatedTime: the
    // run's clock is sped up, so the closing line says its duration is simulated time.
    ProgressPrinter(std::FILE* out, bool terminal, bool simulatedTime = false)
        : out_(out), terminal_(terminal), simulatedTime_(simulatedTime) {}

    // A progress listener.
    void OnChange(const UpdateProgress& progress);

    // "firmware v2.31, checksum 0x0749: done in 12.3 s"; "no firmware was in hand: failed in
    // 0.4 s" when version is empty, "firmware built-in image, no checksum was in hand: ..." when
    // checksum is 0. Ends an open bar line first.
    void Finish(const std::string& version, uint32_t checksum, bool succeeded, uint64_t elapsedMs);

    // Ends an open bar line, so that a message printed next starts on a line of its own.
    void EndBarLine();

  private:
    std::FILE* out_;
    bool terminal_;
    bool simulatedTime_;
    UpdateStage last_ = UpdateStage::Idle;
    int lastTenth_ = -1;
    bool barOpen_ = false;
};

}  // namespace mira
