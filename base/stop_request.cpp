#include "base/stop_request.h"

#include <cstdlib>

#include "base/context.h"
#include "base/terminal.h"
#include "base/trace_log.h"

namespace mira {

StopRequest::StopRequest(Way way, std::FILE* warnings) : way_(way), warnings_(warnings) {}

void StopRequest::SetEndLine(std::function<void(int exitCode)> line) {
    const std::lock_guard<std::mutex> hold(endLineLock_);
    endLine_ = std::move(line);
}

void StopRequest::EndNow(int exitCode) {
    // A stop during a download, or after the write, still leaves the log its end line. The lock
    // is never given back: the run that set the line cannot go while it is written.
    endLineLock_.lock();
    if (endLine_) endLine_(exitCode);
    // Every stream, log.htm among them; std::_Exit runs no destructor that another thread could
    // still be using.
    std::fflush(nullptr);
    if (void (*flush)() = flush_.load()) flush();
    std::_Exit(exitCode);
}

void StopRequest::Request(int exitCodeIfIdle) {
    const bool first = !requested_.exchange(true);
    if (way_ == Way::KeepWrites) {
        if (first && warnings_)
            std::fputs(
                "Stopping: no new adapter starts; the adapters being updated finish first.\n",
                warnings_);
        if (warnings_) std::fflush(warnings_);
        return;
    }
    if (writing_.load() == 0) EndNow(exitCodeIfIdle);
    const int n = ++requestsWhileWriting_;
    if (n >= 2) stopWanted_ = true;
    if (!warnings_) return;
    // On a terminal the write's bar may hold the line (it rewrites itself with "\r"): the
    // warning starts a line of its own.
    if (IsTerminal(warnings_)) std::fputc('\n', warnings_);
    std::fputs(n == 1
                   ? "The adapter is being written. Stopping now leaves it in its loader (it can "
                     "be updated again by plugging it in with its button held). The update "
                     "goes on; ask to stop once more to stop it anyway.\n"
                   : "Stopping after the packet being written.\n",
               warnings_);
    std::fflush(warnings_);
}

WritingAdapter::WritingAdapter(Context& ctx) : stop_(ctx.stop) {
    if (!stop_ || stop_->writing_++ != 0) return;
    // A new write: what was asked of an earlier one is over.
    stop_->requestsWhileWriting_ = 0;
    stop_->stopWanted_ = false;
    stop_->warningLogged_ = false;
}

WritingAdapter::~WritingAdapter() {
    if (stop_) --stop_->writing_;
}

Outcome StopPoint(Context& ctx, uint32_t nextPacket) {
    StopRequest* stop = ctx.stop;
    if (!stop) return Outcome::Done;
    TraceLogger& trace = ctx.trace;
    if (!stop->warningLogged_ && stop->requestsWhileWriting_.load() > 0) {
        stop->warningLogged_ = true;
        trace.Log(
            " stop request during the write: the update goes on to its end (a second request "
            "stops it between two packets)\n");
    }
    if (!stop->stopWanted_.load()) return Outcome::Done;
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
    if (stop->warnings_) {
        std::fputs(trace.line() + 1, stop->warnings_);
        std::fflush(stop->warnings_);
    }
    return Outcome::Stopped;
}

}  // namespace mira
