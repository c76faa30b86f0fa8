// The debugger output on Windows, for Platform::debugOutput.
#pragma once

namespace mira {

// OutputDebugStringA: what a debugger or DebugView shows.
void WinDebugOutput(const char* text);
// The same, and standard error too (--verbose).
void WinDebugOutputAndStderr(const char* text);

}  // namespace mira
