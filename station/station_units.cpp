/*
 * Keeps one entry per port, and the entry itself is what blocks a second start. Poll ages the
 * entries, then adds one for each adapter it returns; Finished only marks an entry, which a later
 * Poll erases. Nothing here locks, so calls must not overlap.
 */
#include "station/station_units.h"

#include <set>

namespace mira {

std::vector<PresentAdapter> UnitTracker::Poll(uint64_t nowMs,
                                              const std::vector<PresentAdapter>& present,
                                              size_t maxStarts) {
    std::set<std::string> seen;
    for (const PresentAdapter& a : present) seen.insert(a.port);

    // Finished units whose port stayed empty long enough were unplugged: forget them.
    for (auto it = ports_.begin(); it != ports_.end();) {
        Port& p = it->second;
        if (seen.count(it->first)) {
            p.absent = false;
        } else if (!p.absent) {
            p.absent = true;
            p.absentSince = nowMs;
        }
        // A running unit's entry stays however long its port is empty.
        if (p.state == State::Finished && p.absent && nowMs - p.absentSince >= kUnpluggedAfterMs)
            it = ports_.erase(it);
        else
            ++it;
    }

    std::vector<PresentAdapter> starts;
    for (const PresentAdapter& a : present) {
        // Adapters beyond the limit get no entry, so a later poll can still start them.
        if (starts.size() >= maxStarts) break;
        if (ports_.count(a.port)) continue;  // in flight, finished, or already started above
        ports_[a.port] = Port{};
        starts.push_back(a);
    }
    return starts;
}

void UnitTracker::Finished(const std::string& port, uint64_t nowMs) {
    auto it = ports_.find(port);
    if (it == ports_.end()) return;
    it->second.state = State::Finished;
    // Restarts the wait: missing since 1000 and finished at 5000, the port is held until 7000.
    if (it->second.absent) it->second.absentSince = nowMs;
}

size_t UnitTracker::InFlight() const {
    size_t n = 0;
    for (const auto& [port, p] : ports_) n += p.state == State::Running;
    return n;
}

bool UnitTracker::IsInFlight(const std::string& port) const {
    auto it = ports_.find(port);
    return it != ports_.end() && it->second.state == State::Running;
}

}  // namespace mira
