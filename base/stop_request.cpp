#include "base/stop_request.h"

#include <atomic>
#include <cstdlib>

#include "base/terminal.h"
#include "base/trace_log.h"

namespace mira {

namespace {

std::atomic<int> writing{0};
std::atomic<int> requestsWhileWriting{0};
std::atomic<bool> stopWanted{false};
std::FILE* stopSaidTo = nullptr;  // set before stopWanted
std::atomic<void (*)(int, void*)> endLine{nullptr};
std::atomic<void*> endLineData{nullptr};  // set before endLine
std::atomic<void (*)()> flushConsole{nullptr};
std::atomic<bool> keepWrites{false};
std::atomic<bool> requested{false};

[[noreturn]] void EndNow(int exitCode) {
    // A stop during a download, or after the write, still leaves the log its end line.
    if (void (*line)(int, void*) = endLine.load()) line(exitCode, endLineData.load());
    // Every stream, log.htm among them; std::_Exit runs no destructor that another thread could
    // still be using.
    std::fflush(nullptr);
    if (void (*flush)() = flushConsole.load()) flush();
    std::_Exit(exitCode);
}

}  // namespace

WritingAdapter::WritingAdapter(TraceLogger& trace) : trace_(trace) {
    ++writing;
}

WritingAdapter::~WritingAdapter() {
    --writing;
    StopPoint(trace_, 0);
}

void StopPoint(TraceLogger& trace, uint32_t nextPacket) {
    if (!stopWanted.load()) return;  // acquire: stopSaidTo was set before
    if (nextPacket)
        trace.Format(
            " update stopped by a second stop request before packet 0x%04x: the adapter stays in "
            "its loader (plug it in with its button held to update it again)\n",
            nextPacket);
    else
        trace.Format(
            " update stopped by a second stop request after its last packet: the adapter stays "
            "in its loader (plug it in with its button held to update it again)\n");
    trace.Log(trace.line());
    if (stopSaidTo) std::fputs(trace.line() + 1, stopSaidTo);
    EndNow(kStoppedExitCode);
}

void SetStopEndLine(void (*line)(int exitCode, void* data), void* data) {
    endLine = nullptr;
    endLineData = data;
    endLine = line;
}

void SetStopFlush(void (*flush)()) {
    flushConsole = flush;
}

void KeepWritesOnStopRequests() {
    keepWrites = true;
}

bool StopRequested() {
    return requested.load();
}

void HandleStopRequest(int exitCodeIfIdle, std::FILE* err) {
    if (keepWrites.load()) {
        if (!requested.exchange(true))
            std::fputs(
                "Stopping: no new adapter starts; the adapters being updated finish first.\n", err);
        std::fflush(err);
        return;
    }
    if (writing.load() == 0) EndNow(exitCodeIfIdle);
    // On a terminal the write's bar may hold the line (it rewrites itself with "\r"): the
    // warning starts a line of its own.
    if (IsTerminal(err)) std::fputc('\n', err);
    if (++requestsWhileWriting == 1) {
        std::fputs(
            "The adapter is being written. Stopping now leaves it in its loader (it can be "
            "updated again by plugging it in with its button held). The update goes on; ask to "
            "stop once more to stop it anyway.\n",
            err);
    } else {
        std::fputs("Stopping after the packet being written.\n", err);
        stopSaidTo = err;
        stopWanted = true;
    }
    std::fflush(err);
}

}  // namespace mira
