// The units' logs are bounded: the station keeps the logs of the last N units that passed, and
// every failed unit's log. The passed units' logs are listed, oldest first, in a file of their
// own in the logs' folder; a log not on the list (a failed unit's, one made before the list was
// kept) is never removed.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace mira {

inline constexpr size_t kKeepUnitLogsDefault = 1000;
inline constexpr const char kPassedLogsList[] = ".passed-logs";

class PassedLogs {
  public:
    // folder: the logs' folder (UTF-8); keep: how many passed units' logs stay. Reads the list
    // (names whose files are gone are dropped) and removes the oldest beyond keep.
    void Open(const std::string& folder, size_t keep);
    // The unit whose log is name (in folder) passed: its log is listed, and the oldest beyond
    // keep removed. False with error when the list cannot be written (nothing is removed then).
    bool Passed(const std::string& name, std::string& error) {
        return Passed(std::vector<std::string>{name}, error);
    }
    // The same for several units at once (those a station heard of in one step), in the order
    // they finished: the list is written once.
    bool Passed(const std::vector<std::string>& names, std::string& error);
    size_t Listed() const { return names_.size(); }

  private:
    bool Prune(std::string& error);

    std::string folder_;
    size_t keep_ = kKeepUnitLogsDefault;
    std::deque<std::string> names_;
};

}  // namespace mira
