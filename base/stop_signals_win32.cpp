// Stop requests on Windows: the console's Ctrl+C and Ctrl+Break, and its close, logoff and
// shutdown events. The system runs the handler on a thread of its own. For a close, logoff or
// shutdown the system ends the process a few seconds after the handler is called whatever the
// handler does; during a write the handler then only waits, so the write goes on for that time.
#include <windows.h>

#include "base/stop_request.h"

namespace mira {

namespace {

std::FILE* warnings = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    HandleStopRequest(kStoppedExitCode, warnings);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    Sleep(INFINITE);  // the system ends the process when its grace time is over
    return TRUE;
}

}  // namespace

void WatchStopRequests(std::FILE* err) {
    warnings = err;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace mira
