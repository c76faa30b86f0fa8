#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
    // Read straight into text, sized for the file as it stands and a byte more to see it grow. The
    // size may change while it is read (or lie, as in /proc and /sys): the limit holds regardless.
    const std::uint64_t most = std::min<std::uint64_t>(limit, SIZE_MAX / 4) + 1;
    size_t have = 0;
    text.resize(static_cast<size_t>(std::min<std::uint64_t>(st.st_size, limit)) + 1);
    for (;;) {
        if (have == text.size()) {
            if (have >= most) {
                text.clear();
                return RegularFileRead::TooLarge;
            }
            text.resize(static_cast<size_t>(std::min<std::uint64_t>(have * 2 + 65536, most)));
        }
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            text.clear();
            return RegularFileRead::ReadError;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    if (have > limit) {
        text.clear();
        return RegularFileRead::TooLarge;
    }
    text.resize(have);
    return RegularFileRead::Done;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace mira
