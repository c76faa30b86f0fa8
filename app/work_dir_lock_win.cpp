// The working folder's lock on Windows: LockFileEx on ".mira-updater.lock", which the system
// releases when the handle closes or the process ends, however it ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>

#include "app/work_dir_lock.h"
#include "base/file_open.h"

namespace mira {

namespace {

// The system's text in UTF-8, as every other text of the program.
std::string SystemText(DWORD code) {
    wchar_t text[256] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, 256, nullptr);
    std::string s = Utf8FromPath(std::filesystem::path(std::wstring(text, n)));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

}  // namespace

WorkDirLock::~WorkDirLock() {
    Release();
}

void WorkDirLock::Release() {
    // Closing the handle drops the lock; fd_ holds it as a C runtime descriptor.
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
}

bool WorkDirLock::Acquire(const std::string& folder, unsigned waitMs, std::string& errorText) {
    Release();
    const std::string path = folder + "\\.mira-updater.lock";
    const std::filesystem::path wide = PathFromUtf8(path);
    // FILE_FLAG_OPEN_REPARSE_POINT: a link put in its place is opened itself, never followed.
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errorText = "cannot open " + path + ": " + SystemText(GetLastError());
        return false;
    }
    // A restarting instance waits for the one that started it to finish its exit.
    bool locked = false;
    DWORD error = 0;
    for (unsigned waited = 0;; waited += 100) {
        OVERLAPPED whole{};
        locked =
            LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole);
        error = locked ? 0 : GetLastError();
        if (locked || error != ERROR_LOCK_VIOLATION || waited >= waitMs) break;
        Sleep(100);
    }
    if (!locked) {
        CloseHandle(h);
        errorText = error == ERROR_LOCK_VIOLATION
                        ? "another mira-updater is running in " + folder +
                              "; close it first, or start this one with --work-dir DIR"
                        : "cannot lock " + path + ": " + SystemText(error);
        return false;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
    if (fd_ < 0) CloseHandle(h);
    return fd_ >= 0;
}

}  // namespace mira
