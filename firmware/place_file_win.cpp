// Placing a file on Windows: a hard link (CreateHardLinkW), else a move that never replaces
// (MoveFileExW without MOVEFILE_REPLACE_EXISTING), else an exclusive copy (CopyFileW failing on
// an existing name). Each fails when the name exists in any form.
#include <windows.h>

#include <cerrno>
#include <filesystem>

#include "firmware/place_file.h"

namespace mira {

namespace {

PlaceFault placeFault = nullptr;

int Fault(PlaceStep step) {
    return placeFault ? placeFault(step) : 0;
}

std::wstring Wide(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
}

// The system's error as the errno the callers know.
int Errno(DWORD error) {
    switch (error) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_INVALID_FUNCTION:  // a file system without hard links (FAT, exFAT)
        case ERROR_NOT_SUPPORTED:
        case ERROR_TOO_MANY_LINKS:
            return EPERM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        default:
            return EIO;
    }
}

// Errors that say "this file system cannot do that", not "the name is taken" or "no room".
bool Unsupported(int e) {
    return e == EPERM || e == EXDEV || e == ENOSYS || e == EINVAL;
}

}  // namespace

void SetPlaceFault(PlaceFault fault) {
    placeFault = fault;
}

int PlaceNoReplace(const std::string& from, const std::string& to) {
    const std::wstring source = Wide(from), target = Wide(to);
    int e = Fault(PlaceStep::Link);
    if (!e)
        e = CreateHardLinkW(target.c_str(), source.c_str(), nullptr) ? 0 : Errno(GetLastError());
    if (!e || !Unsupported(e)) return e;
    e = Fault(PlaceStep::RenameNoReplace);
    if (!e)
        e = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
                ? 0
                : Errno(GetLastError());
    if (!e || !Unsupported(e)) return e;
    e = Fault(PlaceStep::CopyExclusive);
    if (!e) {
        e = CopyFileW(source.c_str(), target.c_str(), TRUE) ? 0 : Errno(GetLastError());
        // A copy that failed half-way is ours to take back: no partial file stays.
        if (e && e != EEXIST) DeleteFileW(target.c_str());
    }
    return e;
}

}  // namespace mira
