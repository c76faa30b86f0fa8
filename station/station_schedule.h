// The station's own decisions over time and counts: when the index is fetched again, how many
// units may start, when the station is done, its exit code and its tally line. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mira {

// The index is fetched again between units, at most this often.
inline constexpr uint64_t kStationIndexEveryMs = 10 * 60 * 1000;

// Whether a unit about to start should have the index fetched again first: when none was tried
// yet, or the last try (whether it worked or not: a failed fetch keeps the firmware in hand and
// is not retried sooner) is at least kStationIndexEveryMs before nowMs (a steady clock).
bool StationIndexDue(std::optional<uint64_t> lastTryMs, uint64_t nowMs);

class StationTally {
  public:
    // count: stop once this many units have finished (passed or failed); 0 for no limit.
    explicit StationTally(size_t count = 0) : count_(count) {}

    // Ctrl+C: no new unit starts; the ones in flight finish.
    void RequestStop() { stopping_ = true; }
    bool Stopping() const { return stopping_; }

    // How many units may start now: none once stopping, else up to the count still open
    // (finished and in-flight units both hold their place in it); SIZE_MAX without a count.
    size_t StartsAllowed() const;

    void UnitStarted() { ++inFlight_; }
    void UnitFinished(bool passed);

    // The station is over: the count is reached, or it is stopping and no unit is in flight.
    bool Done() const;
    // 0 when every unit that finished passed (none finished included), 1 otherwise.
    int ExitCode() const { return failed_ == 0 ? 0 : 1; }

    // "station: 3 units, 2 passed, 1 failed" ("1 unit"), and ", 1 unfinished" while units are
    // in flight.
    std::string TallyLine() const;

    size_t Passed() const { return passed_; }
    size_t Failed() const { return failed_; }
    size_t InFlight() const { return inFlight_; }

  private:
    size_t count_;
    bool stopping_ = false;
    size_t inFlight_ = 0, passed_ = 0, failed_ = 0;
};

}  // namespace mira
