#include "backends/win/win_debug_output.h"

#include <windows.h>

#include <cstdio>

#include "backends/win/win_text.h"

namespace mira {

// The trace is UTF-8 (paths): the debugger gets it as UTF-16, not through the ANSI code page.
void WinDebugOutput(const char* text) {
    OutputDebugStringW(Widen(text).c_str());
}

void WinDebugOutputAndStderr(const char* text) {
    WinDebugOutput(text);
    std::fputs(text, stderr);
}

}  // namespace mira
