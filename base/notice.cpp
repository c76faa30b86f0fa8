/*
 * Turns a title and text into a message box and keeps the errors for later reading. The ShowWait
 * family and ShowOutside write to the trace, then end in Show, which drops muted information,
 * records an error, flushes the trace and opens the box, in that order. Open StepErrors scopes
 * form a chain through outer_, and an error reaches every scope on it.
 */
#include "base/notice.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/trace_log.h"

namespace mira {

NoticeIcon NoticeKind(const char* title) {
    if (std::strstr(title, "ERROR")) return NoticeIcon::Error;
    if (std::strstr(title, "NOTICE")) return NoticeIcon::Warning;
    return NoticeIcon::Information;
}

void NoticeSink::RecordError(ErrorNoticeRecord error) {
    // Each scope gets its own copy, so the move into lastError_ has to wait until the loop is
    // done. A later error replaces last_, while shown_ stays set.
    for (StepErrors* step = innermost_; step; step = step->outer_) {
        step->last_ = error;
        step->shown_ = true;
    }
    lastError_ = std::move(error);
}

bool NoticeSink::InformationMuted() const {
    // Without boxes, information counts as muted too, until uiActive is 0.
    return uiActive != 0 && (!boxes_ || boxes_->MutesInformation());
}

int NoticeSink::Show(const char* title, const char* text, FailureCause cause) {
    NoticeIcon icon = NoticeKind(title);
    if (icon == NoticeIcon::Information && InformationMuted()) return 0;
    if (icon == NoticeIcon::Error) RecordError({title, text, cause});
    // A support person reads log.htm after a failure: get it to the disk before the box.
    trace_.Flush();
    return boxes_ ? boxes_->MessageBox(title, text, icon, true) : 0;
}

int NoticeSink::ShowWait(const char* title, const char* text, FailureCause cause) {
    // Not through the trace's line: text may be it.
    const std::string line = std::string(" ") + title + ": " + text + "\n";
    trace_.Log(line.c_str());
    return Show(title, text, cause);
}

int NoticeSink::ShowOutside(const char* title, const char* text, FailureCause cause) {
    trace_.LogOutside((std::string(" ") + title + ": " + text + "\n").c_str());
    return Show(title, text, cause);
}

int NoticeSink::ShowWaitV(FailureCause cause, const char* title, const char* format, va_list args) {
    trace_.FormatV(format, args);
    return ShowWait(title, trace_.line(), cause);
}

int NoticeSink::ShowWaitF(const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is held in a variable because va_end must run before the function returns.
    const int result = ShowWaitV(FailureCause::Unknown, title, format, args);
    va_end(args);
    return result;
}

int NoticeSink::ShowWaitF(FailureCause cause, const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = ShowWaitV(cause, title, format, args);
    va_end(args);
    return result;
}

int NoticeSink::ShowUnownedError(const char* text, FailureCause cause) {
    // NoticeKind would take the empty title for information, so this path bypasses Show and does
    // the recording and flushing itself.
    RecordError({"", text, cause});
    trace_.Flush();
    return boxes_ ? boxes_->MessageBox("", text, NoticeIcon::Error, false) : 0;
}

}  // namespace mira
