// Stop requests on Windows: the console's Ctrl+C and Ctrl+Break, and its close, logoff and
// shutdown events. The system runs the handler on a thread of its own. For a close, logoff or
// shutdown the system ends the process a few seconds after the handler is called whatever the
// handler does; during a write the handler then only waits, so the write goes on for that time.
#include <windows.h>

#include <atomic>

#include "base/stop_request.h"

namespace mira {

namespace {

// The system's handler takes no data of ours: the one watcher's request, while it lives.
std::atomic<StopRequest*> watched{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (StopRequest* stop = watched.load()) stop->Request(kStoppedExitCode);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    Sleep(INFINITE);  // the system ends the process when its grace time is over
    return TRUE;
}

}  // namespace

struct StopWatcher::Impl {};

StopWatcher::StopWatcher(StopRequest& stop) : impl_(nullptr) {
    watched = &stop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopWatcher::~StopWatcher() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    watched = nullptr;
}

}  // namespace mira
