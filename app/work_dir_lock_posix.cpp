#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/work_dir_lock.h"

namespace mira {

WorkDirLock::~WorkDirLock() {
    Release();
}

void WorkDirLock::Release() {
    // Closing the last descriptor of the open file drops the lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool WorkDirLock::Acquire(const std::string& folder, unsigned waitMs, std::string& errorText) {
    Release();
    const std::string path = folder + "/.mira-updater.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        errorText = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // flock belongs to the open file, not to the process: a second open in the same process is
    // refused as well, and the lock goes with the process.
    int rc;
    // A restarting instance waits for the one that started it to finish its exit.
    for (unsigned waited = 0;
         (rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK && waited < waitMs;
         waited += 100)
        ::usleep(100 * 1000);
    if (rc != 0) {
        const int e = errno;
        ::close(fd);
        errorText = e == EWOULDBLOCK ? "another mira-updater is running in " + folder +
                                           "; close it first, or start this one with --work-dir DIR"
                                     : "cannot lock " + path + ": " + std::strerror(e);
        return false;
    }
    fd_ = fd;
    return true;
}

}  // namespace mira
