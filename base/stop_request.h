// A run's stop requests (Ctrl+C, SIGTERM, SIGHUP; on Windows the console's Ctrl+C, Ctrl+Break and
// close). A write to the adapter is not cut short by one request: cut in the middle, it leaves the
// adapter in its loader. The first request during a write only warns (on the terminal at once, in
// the log and on the page at the next packet); the second makes the write stop between two
// packets, and the step returns Outcome::Stopped. Outside a write a request ends the program at
// once, after the run's end line. A station's way only notes the request: no write is stopped.
//
// Threads: Request is called by the platform's watcher (StopWatcher) on a thread of its own;
// Requested, WarnedDuringWrite, SetEndLine and SetFlush may be called from any thread; the
// writing scope and StopPoint belong to the thread of the run being written.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>

#include "base/progress.h"

namespace mira {

struct Context;

// The exit code of a run whose write a second request stopped (as after SIGINT).
inline constexpr int kStoppedExitCode = 130;

class StopRequest {
  public:
    enum class Way : uint8_t {
        // A command or the window: outside a write the program ends at once; during one the
        // second request stops the write.
        EndWhenIdle,
        // A station: a request is only noted (Requested), so the station starts no new unit and
        // the writes in flight finish.
        KeepWrites,
    };
    // warnings: where the requests are answered (a terminal's standard error); null: nowhere.
    StopRequest(Way way, std::FILE* warnings);
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // One request, exitCodeIfIdle the code the program ends with outside a write.
    void Request(int exitCodeIfIdle);

    // Whether any request came.
    bool Requested() const { return requested_.load(); }
    // Whether a request came during the write going on (or the last one): the page says so.
    bool WarnedDuringWrite() const { return requestsWhileWriting_.load() > 0; }

    // The run's end line, written with the exit code just before a request ends the program;
    // empty: none. The run sets it when its log begins and clears it before it goes.
    void SetEndLine(std::function<void(int exitCode)> line);
    // Called after every stream was flushed, just before a request ends the program: where the
    // platform's console hands on what it still holds. Null: nothing.
    void SetFlush(void (*flush)()) { flush_ = flush; }

  private:
    friend class WritingAdapter;
    friend Outcome StopPoint(Context& ctx, uint32_t nextPacket);

    [[noreturn]] void EndNow(int exitCode);

    const Way way_;
    std::FILE* const warnings_;
    std::mutex endLineLock_;  // held while the end line is written or changed
    std::function<void(int)> endLine_;
    std::atomic<void (*)()> flush_{nullptr};
    std::atomic<bool> requested_{false};
    std::atomic<int> writing_{0};
    std::atomic<int> requestsWhileWriting_{0};
    std::atomic<bool> stopWanted_{false};
    bool warningLogged_ = false;  // the run's thread only
};

// Marks the adapter as being written for the object's lifetime (the loader transfer from its
// first packet to its final check, the adapter's transfer up to its D0 wait). Nothing when the
// context has no stop request.
class WritingAdapter {
  public:
    explicit WritingAdapter(Context& ctx);
    ~WritingAdapter();
    WritingAdapter(const WritingAdapter&) = delete;
    WritingAdapter& operator=(const WritingAdapter&) = delete;

  private:
    StopRequest* stop_;
};

// A packet boundary of a write: logs a first request's warning once; after a second request,
// traces that the write stopped before packet nextPacket (0: after its last packet) and returns
// Stopped. Done otherwise.
Outcome StopPoint(Context& ctx, uint32_t nextPacket);

// Takes the process's stop requests (POSIX: SIGINT, SIGTERM and SIGHUP, on a thread that waits
// for them; Windows: the console's events) to stop for the object's lifetime. Make it before any
// other thread is started, so that each inherits the blocked signals; one at a time.
class StopWatcher {
  public:
    explicit StopWatcher(StopRequest& stop);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace mira
