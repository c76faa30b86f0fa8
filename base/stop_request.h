// Stop requests while a headless command runs (Ctrl+C, SIGTERM, SIGHUP; on Windows the console's
// Ctrl+C, Ctrl+Break and close). A write to the adapter is not cut short by one request: cut in
// the middle, it leaves the adapter in its loader. The first request during a write only warns;
// the second stops the write between two packets. Outside a write a request ends the program at
// once. Requests are delivered by the platform's watcher (stop_signals_*.cpp) on a thread of its
// own; everything else here runs on the thread of the run being written (a station's units only
// read StopRequested).
#pragma once

#include <cstdint>
#include <cstdio>

namespace mira {

class TraceLogger;

// The exit code of a write stopped by a second request (as after SIGINT).
inline constexpr int kStoppedExitCode = 130;

// Starts the platform's watcher; its warnings go to err. For the headless commands only (the
// window keeps the system's default handling). Call it before any other thread is started.
void WatchStopRequests(std::FILE* err);

// Marks the adapter as being written for the object's lifetime (the loader transfer from its
// first packet to its result, the adapter's transfer up to its D0 wait). At its end, a stop asked
// for meanwhile is carried out.
class WritingAdapter {
  public:
    explicit WritingAdapter(TraceLogger& trace);
    ~WritingAdapter();
    WritingAdapter(const WritingAdapter&) = delete;
    WritingAdapter& operator=(const WritingAdapter&) = delete;

  private:
    TraceLogger& trace_;
};

// A packet boundary of a write: after a second request, traces that the write stopped before
// packet nextPacket in trace, puts log.htm on the disk and ends the program with
// kStoppedExitCode.
void StopPoint(TraceLogger& trace, uint32_t nextPacket);

// The watcher's part, on its own thread: one request. Outside a write it flushes every open file
// (log.htm among them) and ends the program with exitCodeIfIdle; during one it warns on err and
// returns.
void HandleStopRequest(int exitCodeIfIdle, std::FILE* err);

// A station's way: from now on a request never ends the program nor stops a write; it is only
// noted (StopRequested), so the station starts no new unit and the writes in flight finish.
void KeepWritesOnStopRequests();
// Whether a request came since KeepWritesOnStopRequests.
bool StopRequested();

// Called with the exit code just before a stop request ends the program (at once, or between two
// packets), with data: the run's end line is written there. Null: nothing.
void SetStopEndLine(void (*endLine)(int exitCode, void* data), void* data);

// Called after every stream was flushed, just before a stop request ends the program: where the
// platform's console hands on what it still holds. Null: nothing.
void SetStopFlush(void (*flush)());

}  // namespace mira
