#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "firmware/place_file.h"

namespace mira {

namespace {

PlaceFault placeFault = nullptr;

int Fault(PlaceStep step) {
    return placeFault ? placeFault(step) : 0;
}

// Errors that say "this file system cannot do that", not "the name is taken" or "no room".
bool Unsupported(int e) {
    return e == EPERM || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EINVAL ||
           e == EXDEV || e == EMLINK;
}

int RenameNoReplace(const char* from, const char* to) {
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    return static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#elif defined(SYS_renameat2)
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int CopyExclusive(const char* from, const char* to) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int e = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) e = errno;
            break;
        }
        for (ssize_t done = 0; done < n && !e;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                e = errno;
            else
                done += w;
        }
        if (e) break;
    }
    if (!e && ::fsync(out) != 0 && errno != EINVAL) e = errno;
    if (::close(out) != 0 && !e) e = errno;
    ::close(in);
    // The name was created here, so it is ours to take back: no partial file stays.
    if (e) ::unlink(to);
    return e;
}

}  // namespace

void SetPlaceFault(PlaceFault fault) {
    placeFault = fault;
}

int PlaceNoReplace(const std::string& from, const std::string& to) {
    // A hard link fails when the name exists, whatever it is: the check and the placing are one.
    int e = Fault(PlaceStep::Link);
    if (!e) e = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (!e || !Unsupported(e)) return e;
    e = Fault(PlaceStep::RenameNoReplace);
    if (!e) e = RenameNoReplace(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (!e || !Unsupported(e)) return e;
    e = Fault(PlaceStep::CopyExclusive);
    if (!e) e = CopyExclusive(from.c_str(), to.c_str());
    return e;
}

}  // namespace mira
