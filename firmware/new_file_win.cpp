// NewFile on Windows: the temporary is created with CREATE_NEW and moved into place with
// MoveFileExW without MOVEFILE_REPLACE_EXISTING, which fails when the name exists in any form.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>

#include "firmware/new_file.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

std::string Utf8(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// Present in any form: a file, a folder, a link even when it points nowhere.
bool NameTaken(const fs::path& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
           GetLastError() != ERROR_FILE_NOT_FOUND;
}

std::string ErrorText(DWORD code) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

}  // namespace

NewFile::~NewFile() {
    Discard();
}

void NewFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        DeleteFileW(temp_.c_str());
        temp_.clear();
    }
}

FtpError NewFile::Open(const fs::path& path, std::string& errorText) {
    Discard();
    path_ = path;
    writeFailed_ = false;
    if (NameTaken(path)) {
        errorText = Utf8(path) + " exists already; it is left as it is";
        return FtpError::LocalExists;
    }
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    DWORD error = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part%016llx",
                      static_cast<unsigned long long>(random()));
        fs::path temp = dir / ("." + Utf8(path.filename()) + suffix);
        // CREATE_NEW: a name someone else holds is never opened.
        HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            break;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
        file_ = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (!file_) {
            if (fd >= 0)
                _close(fd);
            else
                CloseHandle(h);
            DeleteFileW(temp.c_str());
            error = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        temp_ = temp;
        return FtpError::None;
    }
    errorText = "cannot create a file beside " + Utf8(path) + ": " + ErrorText(error);
    return FtpError::LocalWrite;
}

bool NewFile::Write(const void* data, std::size_t size) {
    if (!file_ || writeFailed_) return false;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) writeFailed_ = true;
    return !writeFailed_;
}

FtpError NewFile::Commit(std::string& errorText) {
    if (!file_) {
        errorText = "nothing to write to " + Utf8(path_);
        return FtpError::LocalWrite;
    }
    bool ok = !writeFailed_ && std::fflush(file_) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) {
        errorText = "cannot write " + Utf8(path_) + ": " + ErrorText(GetLastError());
        Discard();
        return FtpError::LocalWrite;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists, whatever it is:
    // nothing is replaced, and the check and the placing are one step. The file loses the
    // hidden mark of a temporary first.
    SetFileAttributesW(temp_.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool placed = MoveFileExW(temp_.c_str(), path_.c_str(), MOVEFILE_WRITE_THROUGH);
    const DWORD error = placed ? 0 : GetLastError();
    if (placed) temp_.clear();
    Discard();
    if (placed) return FtpError::None;
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        errorText = Utf8(path_) + " exists already; it is left as it is";
        return FtpError::LocalExists;
    }
    errorText = "cannot place " + Utf8(path_) + ": " + ErrorText(error);
    return FtpError::LocalWrite;
}

}  // namespace mira
