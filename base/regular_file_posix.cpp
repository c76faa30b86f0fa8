#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/regular_file.h"

namespace mira {

RegularFileRead ReadRegularFile(const std::string& path, std::uint64_t limit, std::string& text,
                                std::string& why) {
    text.clear();
    why.clear();
    // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return RegularFileRead::CannotOpen;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return RegularFileRead::CannotOpen;
    }
    if (S_ISDIR(st.st_mode)) {
        why = std::strerror(EISDIR);
        return RegularFileRead::CannotOpen;
    }
    if (!S_ISREG(st.st_mode)) return RegularFileRead::NotRegular;
    if (static_cast<std::uint64_t>(st.st_size) > limit) return RegularFileRead::TooLarge;
    // The size may change while it is read (or lie, as in /proc): the limit holds regardless.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            text.clear();
            return RegularFileRead::ReadError;
        }
        if (n == 0) return RegularFileRead::Done;
        if (static_cast<std::uint64_t>(n) > limit - text.size()) {
            text.clear();
            return RegularFileRead::TooLarge;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace mira
