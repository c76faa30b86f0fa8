#include "backends/win/win_debug_output.h"

#include <windows.h>

#include <cstdio>

namespace mira {

void WinDebugOutput(const char* text) {
    OutputDebugStringA(text);
}

void WinDebugOutputAndStderr(const char* text) {
    OutputDebugStringA(text);
    std::fputs(text, stderr);
}

}  // namespace mira
