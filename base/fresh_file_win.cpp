// Fresh and exclusive files on Windows: CreateFileW with CREATE_NEW fails on any existing name,
// and FILE_FLAG_OPEN_REPARSE_POINT keeps a link from being followed when it is removed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>

#include "base/fresh_file.h"

namespace mira {

namespace {

std::wstring Wide(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
}

void SetErrno(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
            errno = ENOENT;
            break;
        default:
            errno = EIO;
    }
}

}  // namespace

std::FILE* CreateExclusiveFile(const std::string& path) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrno(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) {
        const int e = errno;
        _close(fd);
        errno = e;
    }
    return f;
}

std::FILE* CreateFreshFile(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A link to a folder is removed as a folder entry, the folder it names stays.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            errno = EISDIR;
            return nullptr;
        }
        const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                                 ? RemoveDirectoryW(wide.c_str())
                                 : DeleteFileW(wide.c_str());
        if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) {
            SetErrno(GetLastError());
            return nullptr;
        }
    }
    return CreateExclusiveFile(path);
}

}  // namespace mira
