// Which adapters on the bus are units the station should start now. Pure: it is given what each
// poll of the bus found and when, and told when a unit's run is over.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mira {

// How an adapter is present: running its application, or its loader.
enum class UnitIdentity { Application, Loader };

struct PresentAdapter {
    std::string port;  // StationUnitPort: the unit's name
    UnitIdentity identity = UnitIdentity::Loader;
    std::string path;    // the HID bus's path of the interface, for opening this very device
    std::string serial;  // its USB serial number string; empty when it has none
};

class UnitTracker {
  public:
    // How long a finished unit's port must stay empty to count as unplugged. An adapter leaves
    // the bus for a moment each time it restarts (into its loader, back into its application),
    // also at the very end of its run; taking a person's unplug and plug of the next unit takes
    // longer than that.
    static constexpr uint64_t kUnpluggedAfterMs = 2000;

    // One poll at nowMs (a steady clock) with the adapters present. Returns the adapters to start
    // now, in the order given, at most maxStarts of them: each port seen for the first time, or
    // again after its unit finished and it was unplugged. An adapter of a unit in flight (it
    // switches between application and loader during its run) is that unit, never a new one.
    // A port listed twice (several interfaces) counts once, as its first entry.
    std::vector<PresentAdapter> Poll(uint64_t nowMs, const std::vector<PresentAdapter>& present,
                                     size_t maxStarts = SIZE_MAX);

    // The unit on port has finished (passed or failed) at nowMs: its port is not taken again
    // until it has been empty for kUnpluggedAfterMs since then (an adapter that was restarting
    // as its run ended is not yet unplugged).
    void Finished(const std::string& port, uint64_t nowMs);

    size_t InFlight() const;
    bool IsInFlight(const std::string& port) const;

  private:
    enum class State { Running, Finished };
    struct Port {
        State state = State::Running;
        bool absent = false;       // not seen in the latest polls
        uint64_t absentSince = 0;  // the first poll that did not see it
    };
    std::map<std::string, Port> ports_;
};

}  // namespace mira
