/*
 * Cuts standard input into lines on a detached thread and queues them under a mutex; Take empties
 * that queue without waiting for input. Before Start has made the queue, Take returns nothing.
 */
#include "app/stdin_lines.h"

#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace mira {

// Owned jointly by StdinLines and the reading thread, so the detached thread can still push after
// the object is gone.
struct StdinLines::Shared {
    std::mutex lock;
    std::vector<std::string> lines;
};

namespace {

// Up to size bytes of standard input; 0 at its end or on an error.
long ReadSome(char* buffer, unsigned size) {
#ifdef _WIN32
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, size, &got, nullptr)) return 0;
    return static_cast<long>(got);
#else
    for (;;) {
        const ssize_t got = ::read(0, buffer, size);
        if (got >= 0) return static_cast<long>(got);
        // A signal that interrupts the read is not the end of the input: read again.
        if (errno != EINTR) return 0;
    }
#endif
}

}  // namespace

void StdinLines::Start() {
    shared_ = std::make_shared<Shared>();
    std::thread([shared = shared_] {
        std::string partial;
        char buffer[512];
        for (long got; (got = ReadSome(buffer, sizeof buffer)) > 0;) {
            // A read may stop mid-line: "ab\ncd" queues ab and keeps cd for the next read to
            // complete.
            partial.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
                std::string line = partial.substr(0, end);
                partial.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::lock_guard<std::mutex> hold(shared->lock);
                shared->lines.push_back(std::move(line));
            }
        }
        // A last line without a newline is still handed over.
        if (partial.empty()) return;
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->lines.push_back(std::move(partial));
    }).detach();
}

std::vector<std::string> StdinLines::Take() {
    std::vector<std::string> taken;
    if (!shared_) return taken;
    std::lock_guard<std::mutex> hold(shared_->lock);
    taken.swap(shared_->lines);
    return taken;
}

}  // namespace mira
