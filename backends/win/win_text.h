// UTF-8 and UTF-16 for the Win32 calls, and the system's text for an error code.
#pragma once

#include <string>

namespace mira {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
// FormatMessageW's text for a Win32 (or WinINet) error code, without its line end; "error N"
// when the system has none.
std::string SystemMessage(unsigned long code);

}  // namespace mira
