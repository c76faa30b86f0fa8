// Regular files on Windows: CreateFileW may open a device or a pipe by name; GetFileType tells
// a file on disk from them before anything is read from it.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "base/regular_file.h"

namespace mira {

namespace {

std::wstring Wide(const std::string& path) {
    // The u8string makes the path be decoded as UTF-8; a plain std::string would be read in the
    // process's code page and names beyond ASCII could miss their file.
    return std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
}

std::string SystemWords(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

struct HandleCloser {
    HANDLE h;
    ~HandleCloser() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Backup semantics open a folder too, so a folder is told apart instead of failing vaguely.
HANDLE OpenForReading(const std::string& path, DWORD access) {
    // All three share modes let others go on writing, renaming or deleting the file while it is
    // open, so its size can change during a read.
    return CreateFileW(Wide(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

RegularFileRead ReadRegularFile(const std::string& path, std::uint64_t limit, std::string& text,
                                std::string& why) {
    text.clear();
    why.clear();
    HandleCloser file{OpenForReading(path, GENERIC_READ)};
    if (file.h == INVALID_HANDLE_VALUE) {
        why = SystemWords(GetLastError());
        return RegularFileRead::CannotOpen;
    }
    if (GetFileType(file.h) != FILE_TYPE_DISK) return RegularFileRead::NotRegular;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.h, &info)) {
        why = SystemWords(GetLastError());
        return RegularFileRead::CannotOpen;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        why = "Is a directory";
        return RegularFileRead::CannotOpen;
    }
    // The size comes as two 32-bit halves: high 1 and low 0 make 4294967296 bytes. This check only
    // saves reading a file already too large; the loop enforces the limit again as the file may
    // grow.
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > limit) return RegularFileRead::TooLarge;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.h, buffer, sizeof buffer, &n, nullptr)) {
            why = SystemWords(GetLastError());
            text.clear();
            return RegularFileRead::ReadError;
        }
        // A successful read of zero bytes is the end of the file; an empty file ends here at once
        // with text empty.
        if (n == 0) return RegularFileRead::Done;
        // text never exceeds limit, so the subtraction cannot wrap. With a limit of 100000 and
        // 65536 bytes held, 34464 more still fit and 34465 are refused.
        if (n > limit - text.size()) {
            text.clear();
            return RegularFileRead::TooLarge;
        }
        text.append(buffer, n);
    }
}

bool SameFile(const std::string& a, const std::string& b) {
    // Access 0 asks for no right to read the contents, enough for querying the file's identity.
    // Both handles stay open until the comparison is done, since the index of a deleted file may
    // be given to another.
    HandleCloser fa{OpenForReading(a, 0)};
    HandleCloser fb{OpenForReading(b, 0)};
    if (fa.h == INVALID_HANDLE_VALUE || fb.h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return GetFileInformationByHandle(fa.h, &ia) && GetFileInformationByHandle(fb.h, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace mira
