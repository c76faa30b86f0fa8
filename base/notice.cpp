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

bool NoticeSink::InformationMuted() const {
    return uiActive != 0 && (!boxes_ || boxes_->MutesInformation());
}

int NoticeSink::Show(const char* title, const char* text) {
    NoticeIcon icon = NoticeKind(title);
    if (icon == NoticeIcon::Information && InformationMuted()) return 0;
    if (icon == NoticeIcon::Error) lastError_ = {title, text};
    // A support person reads log.htm after a failure: get it to the disk before the box.
    trace_.Flush();
    return boxes_ ? boxes_->MessageBox(title, text, icon, true) : 0;
}

int NoticeSink::ShowWait(const char* title, const char* text) {
    // Not through the trace's line: text may be it.
    const std::string line = std::string(" ") + title + ": " + text + "\n";
    trace_.Log(line.c_str());
    return Show(title, text);
}

int NoticeSink::ShowWaitF(const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    trace_.FormatV(format, args);
    va_end(args);
    return ShowWait(title, trace_.line());
}

int NoticeSink::ShowUnownedError(const char* text) {
    lastError_ = {"", text};
    trace_.Flush();
    return boxes_ ? boxes_->MessageBox("", text, NoticeIcon::Error, false) : 0;
}

}  // namespace mira
