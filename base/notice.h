// Notices: message boxes whose kind the title decides.
#pragma once

#include <string>

#include "base/platform.h"

namespace mira {

// The icon a title gets: "ERROR" anywhere gives the error icon, else "NOTICE" the warning icon,
// else the information icon (case-sensitive).
NoticeIcon NoticeKind(const char* title);

// True while informational notices are kept silent: uiActive is 1 and the window mutes them (a
// terminal does not).
bool InformationMuted();

// Shows a box owned by the main window, or nothing for an information notice while
// InformationMuted() (then returns 0). Returns the box's result otherwise.
int ShowNotice(const char* title, const char* text);

// A notice raised by a wait that ran out: traced as " TITLE: text\n" as well, so the log tells
// what the user was shown (a user rarely copies a box's text). text may be baseState.logLine.
int ShowWaitNotice(const char* title, const char* text);

// FormatLogLine, then ShowWaitNotice with the line: the text of a bound that ran out.
int ShowWaitNoticeF(const char* title, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The catalogue's boxes: no owner window, the platform's default caption, always the error icon.
int ShowUnownedError(const char* text);

// The last error notice shown (the catalogue's boxes have an empty title), so the failure page
// can say in plain words what went wrong. Empty when none was shown since it was last forgotten.
struct ErrorNoticeRecord {
    std::string title, text;
};
const ErrorNoticeRecord& LastErrorNotice();
void ForgetLastErrorNotice();

}  // namespace mira
