#include "base/notice.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/trace_log.h"

namespace mira {

namespace {

ErrorNoticeRecord lastError;

}  // namespace

NoticeIcon NoticeKind(const char* title) {
    if (std::strstr(title, "ERROR")) return NoticeIcon::Error;
    if (std::strstr(title, "NOTICE")) return NoticeIcon::Warning;
    return NoticeIcon::Information;
}

bool InformationMuted() {
    WindowPlatform* w = platform().window;
    return baseState.uiActive != 0 && (!w || w->MutesInformation());
}

int ShowNotice(const char* title, const char* text) {
    NoticeIcon icon = NoticeKind(title);
    if (icon == NoticeIcon::Information && InformationMuted()) return 0;
    if (icon == NoticeIcon::Error) lastError = {title, text};
    // A support person reads log.htm after a failure: get it to the disk before the box.
    FlushTraceLog();
    WindowPlatform* w = platform().window;
    return w ? w->MessageBox(title, text, icon, true) : 0;
}

int ShowWaitNotice(const char* title, const char* text) {
    // Not through logLine: text may be it.
    const std::string line = std::string(" ") + title + ": " + text + "\n";
    TraceLog(line.c_str());
    return ShowNotice(title, text);
}

int ShowWaitNoticeF(const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatLogLineV(format, args);
    va_end(args);
    return ShowWaitNotice(title, baseState.logLine);
}

int ShowUnownedError(const char* text) {
    lastError = {"", text};
    FlushTraceLog();
    WindowPlatform* w = platform().window;
    return w ? w->MessageBox("", text, NoticeIcon::Error, false) : 0;
}

const ErrorNoticeRecord& LastErrorNotice() {
    return lastError;
}

void ForgetLastErrorNotice() {
    lastError = {};
}

}  // namespace mira
