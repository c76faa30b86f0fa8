// How a long operation reports its progress and how it ended, without knowing who shows it.
#pragma once

#include <cstdint>
#include <functional>

namespace mira {

// How a step that can end the wizard's run came out. In both failures the user has been told
// already (or the step stopped without a word where an earlier notice said enough).
enum class [[nodiscard]] Outcome{
    Done,
    Failed,     // stopped; the wizard's page stays as it is
    Abandoned,  // stopped, and the wizard's run is over: its failure page follows
    Stopped,    // a stop request stopped it between two packets (traced where it stopped)
};

// What a transfer tells its caller as it goes; any may be empty. What step counts, and whether it
// knows the total (0 when not), is the transfer's own (stated where it is taken).
struct TransferProgress {
    std::function<void()> begin;                              // once, before the first packet
    std::function<void(uint32_t done, uint32_t total)> step;  // after each packet
    std::function<void()> end;                                // once, after the last packet
};

}  // namespace mira
