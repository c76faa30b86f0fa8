/*
 * Hands UTF-8 names to the system's file and environment calls. The Windows branch converts them
 * through PathFromUtf8 to reach the wide calls, while the other branch passes the bytes on
 * unchanged. The functions keep no state between calls.
 */
#include "base/file_open.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace mira {

std::filesystem::path PathFromUtf8(const std::string& utf8Path) {
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    // u8string() gives char8_t text, a type of its own in C++20, so the units are copied one by
    // one into a std::string.
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

bool SyncFile(std::FILE* file) {
    // The system can sync only what has left the C library's buffer, so the flush comes first.
    if (std::fflush(file) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    // A file system that cannot sync (EINVAL: a pipe, some virtual file systems) has done what
    // it can.
    return ::fsync(::fileno(file)) == 0 || errno == EINVAL;
#endif
}

bool RenameOver(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(PathFromUtf8(from), PathFromUtf8(to), ec);
    if (!ec) return true;
    std::filesystem::remove(PathFromUtf8(to), ec);
    // This overwrites ec, so the second rename alone decides the result, whatever the remove
    // reported.
    std::filesystem::rename(PathFromUtf8(from), PathFromUtf8(to), ec);
    if (ec) errno = ec.value();
    return !ec;
}

#ifdef _WIN32

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
    const std::wstring wideMode(mode, mode + std::string_view(mode).size());  // ASCII
    return _wfopen(PathFromUtf8(utf8Path).c_str(), wideMode.c_str());
}

bool RemoveFile(const std::string& utf8Path) {
    return _wremove(PathFromUtf8(utf8Path).c_str()) == 0;
}

std::string EnvironmentUtf8(const char* name) {
    // The process's own wide environment: the C library's copy may be the ANSI one.
    const std::string_view n(name);
    const std::wstring wideName(n.begin(), n.end());  // ASCII
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(value.size());
        // A 255-character value fits: got is 255, below 256. One of 256 characters gives 257, and
        // the next round has room for it. Looping also covers a value that grows between two
        // calls.
        const DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
        if (got == 0) return {};
        if (got < size) {
            value.resize(got);
            return Utf8FromPath(std::filesystem::path(value));
        }
        value.resize(got);  // got is the size needed, its terminator included
    }
}

#else

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
    return std::fopen(utf8Path.c_str(), mode);
}

bool RemoveFile(const std::string& utf8Path) {
    return std::remove(utf8Path.c_str()) == 0;
}

std::string EnvironmentUtf8(const char* name) {
    const char* value = std::getenv(name);
    // A std::string must not be built from a null pointer, which getenv returns for an unset
    // variable.
    return value ? value : "";
}

#endif

}  // namespace mira
