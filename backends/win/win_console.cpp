#include "backends/win/win_console.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace mira {
namespace {

UINT previousOutputCp = 0;

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void RestoreOutputCp() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (previousOutputCp) SetConsoleOutputCP(previousOutputCp);
}

// The program's text is UTF-8 ("José", "张伟" in a path): a console is told so, for as long as
// the program runs; a file or a pipe gets the UTF-8 bytes as they are.
void SpeakUtf8ToConsole() {
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
    const UINT cp = GetConsoleOutputCP();
    if (cp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    previousOutputCp = cp;
    std::atexit(RestoreOutputCp);
}

bool Usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void AttachParentConsole() {
    const bool out = Usable(STD_OUTPUT_HANDLE), err = Usable(STD_ERROR_HANDLE);
    if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out) std::freopen("CONOUT$", "w", stdout);
        if (!err) std::freopen("CONOUT$", "w", stderr);
    }
    SpeakUtf8ToConsole();
}

}  // namespace mira
