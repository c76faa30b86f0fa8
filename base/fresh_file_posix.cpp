#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "base/fresh_file.h"

namespace mira {

std::FILE* CreateExclusiveFile(const std::string& path) {
    // O_EXCL with O_CREAT fails on any existing name, a symlink included, and never follows it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

std::FILE* CreateFreshFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return nullptr;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
    }
    return CreateExclusiveFile(path);
}

}  // namespace mira
