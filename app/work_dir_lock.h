// One updater per working folder: a lock held for the whole run.
#pragma once

#include <string>

namespace mira {

// Takes an exclusive lock on the file ".mira-updater.lock" in folder (created when missing, never
// through a symlink). The system releases it when the process ends, however it ends, so a killed
// run leaves nothing that blocks the next one.
class WorkDirLock {
  public:
    WorkDirLock() = default;
    WorkDirLock(const WorkDirLock&) = delete;
    WorkDirLock& operator=(const WorkDirLock&) = delete;
    ~WorkDirLock();

    // False, with errorText saying why, when another process holds the lock for longer than
    // waitMs, or the file cannot be opened. waitMs 0: does not wait.
    bool Acquire(const std::string& folder, unsigned waitMs, std::string& errorText);
    // Gives the lock up (also done by the destructor).
    void Release();

  private:
    int fd_ = -1;
};

}  // namespace mira
