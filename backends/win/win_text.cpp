/*
 * Converts text with the usual pair of Win32 calls, one to measure and one to fill, and builds
 * error messages in UTF-16 before narrowing them.
 */
#include "backends/win/win_text.h"

#include <windows.h>

namespace mira {

std::wstring Widen(const std::string& utf8) {
    // The API treats a zero length as an error, so empty text never reaches it.
    if (utf8.empty()) return {};
    // With an explicit length no terminator is counted: the two bytes of "é" give n = 1.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string SystemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    // WinINet's codes are described by its own module.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in text, hence the cast; the
    // module's table is searched before the system's.
    DWORD n = FormatMessageW(flags, GetModuleHandleW(L"wininet.dll"), code, 0,
                             reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    // The buffer is LocalAlloc memory, released only after message has copied it.
    if (text) LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied", so the full stop goes too.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "error " + std::to_string(code);
    return Narrow(message);
}

}  // namespace mira
