// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP, taken by a thread that waits for them, so
// that what they do (printing, flushing files) runs outside a signal handler.
#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "base/stop_request.h"

namespace mira {

struct StopWatcher::Impl {
    std::atomic<bool> closing{false};
    std::thread thread;
};

StopWatcher::StopWatcher(StopRequest& stop) : impl_(new Impl) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // One the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signal);
    }
    // Blocked here, and so in every thread started later: only the watcher takes them. They stay
    // blocked after the watcher: the program is then ending.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    impl_->thread = std::thread([set, &stop, impl = impl_] {
        const timespec tick{0, 100 * 1000 * 1000};  // how soon the watcher sees it should end
        while (!impl->closing.load()) {
            const int signal = sigtimedwait(&set, nullptr, &tick);
            if (signal > 0) stop.Request(128 + signal);
        }
    });
}

StopWatcher::~StopWatcher() {
    impl_->closing = true;
    impl_->thread.join();
    delete impl_;
}

}  // namespace mira
