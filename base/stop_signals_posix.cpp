// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP, taken by a thread that waits for them, so
// that what they do (printing, flushing files) runs outside a signal handler.
#include <signal.h>

#include <thread>

#include "base/stop_request.h"

namespace mira {

void WatchStopRequests(std::FILE* err) {
    static bool watching = false;
    if (watching) return;
    watching = true;
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // One the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signal);
    }
    // Blocked here, and so in every thread started later: only the watcher takes them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, err] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0) HandleStopRequest(128 + signal, err);
        }
    }).detach();
}

}  // namespace mira
