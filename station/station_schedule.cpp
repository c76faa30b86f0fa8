/*
 * Answers from times and counters alone when an index fetch is due, how many units may start and
 * when the station is over.
 */
#include "station/station_schedule.h"

namespace mira {

bool StationIndexDue(std::optional<uint64_t> lastTryMs, uint64_t nowMs) {
    return !lastTryMs || nowMs - *lastTryMs >= kStationIndexEveryMs;
}

size_t StationTally::StartsAllowed() const {
    if (stopping_) return 0;
    if (count_ == 0) return SIZE_MAX;
    // With a count of 10, 6 finished and 3 in flight, one more may start.
    const size_t taken = passed_ + failed_ + inFlight_;
    return taken >= count_ ? 0 : count_ - taken;
}

void StationTally::UnitFinished(bool passed) {
    // The guard keeps the unsigned counter from wrapping below zero.
    if (inFlight_ > 0) --inFlight_;
    ++(passed ? passed_ : failed_);
}

bool StationTally::Done() const {
    if (count_ != 0 && passed_ + failed_ >= count_) return true;
    return stopping_ && inFlight_ == 0;
}

std::string StationTally::TallyLine() const {
    const size_t units = passed_ + failed_;
    std::string line = "station: " + std::to_string(units) + (units == 1 ? " unit, " : " units, ") +
                       std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed";
    if (inFlight_ > 0) line += ", " + std::to_string(inFlight_) + " unfinished";
    return line;
}

}  // namespace mira
