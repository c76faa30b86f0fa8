// Notices: message boxes whose kind the title decides.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/failure_cause.h"
#include "base/platform.h"

#if defined(__GNUC__)
#define MIRA_NOTICE_FORMAT __attribute__((format(printf, 3, 4)))
#define MIRA_CAUSED_NOTICE_FORMAT __attribute__((format(printf, 4, 5)))
#else
#define MIRA_NOTICE_FORMAT
#define MIRA_CAUSED_NOTICE_FORMAT
#endif

namespace mira {

class StepErrors;
class TraceLogger;

// The icon a title gets: "ERROR" anywhere gives the error icon, else "NOTICE" the warning icon,
// else the information icon (case-sensitive).
NoticeIcon NoticeKind(const char* title);

// The last error notice shown (the catalogue's boxes have an empty title) with the cause its
// step gave, so the failure page can say in plain words what went wrong. Empty (cause None) when
// none was shown since it was last forgotten.
struct ErrorNoticeRecord {
    std::string title, text;
    FailureCause cause = FailureCause::None;
};

// Where notices go: boxes on the window given when it is made (none without one), with the trace
// log reaching the disk before each. It belongs to the thread of its run.
class NoticeSink {
  public:
    NoticeSink(TraceLogger& trace, MessageBoxes* boxes) : trace_(trace), boxes_(boxes) {}
    NoticeSink(const NoticeSink&) = delete;
    NoticeSink& operator=(const NoticeSink&) = delete;

    // 1 while the wizard's pages are shown: information notices stay silent and page texts are
    // drawn. 0 only after the device-information command, then for good.
    int32_t uiActive = 1;

    // True while informational notices are kept silent: uiActive is 1 and the window mutes them
    // (a terminal does not).
    bool InformationMuted() const;

    // Shows a box owned by the main window, or nothing for an information notice while
    // InformationMuted() (then returns 0). Returns the box's result otherwise. cause: why the run
    // failed, for an error notice (recorded before the box shows, so its advice can say it).
    int Show(const char* title, const char* text, FailureCause cause = FailureCause::Unknown);

    // A notice raised by a wait that ran out: traced as " TITLE: text\n" as well, so the log
    // tells what the user was shown (a user rarely copies a box's text). text may be the trace's
    // line().
    int ShowWait(const char* title, const char* text, FailureCause cause = FailureCause::Unknown);

    // ShowWait for a text that quotes words from outside (a settings line, a file name): the log
    // gets it as LogOutside writes it, HTML-escaped.
    int ShowOutside(const char* title, const char* text,
                    FailureCause cause = FailureCause::Unknown);

    // The trace's Format, then ShowWait with its line: the text of a bound that ran out.
    int ShowWaitF(const char* title, const char* format, ...) MIRA_NOTICE_FORMAT;
    int ShowWaitF(FailureCause cause, const char* title, const char* format,
                  ...) MIRA_CAUSED_NOTICE_FORMAT;

    // The catalogue's boxes: no owner window, the platform's default caption, always the error
    // icon.
    int ShowUnownedError(const char* text, FailureCause cause);

    const ErrorNoticeRecord& LastError() const { return lastError_; }
    void ForgetLastError() { lastError_ = {}; }

  private:
    friend class StepErrors;
    int ShowWaitV(FailureCause cause, const char* title, const char* format, va_list args);
    void RecordError(ErrorNoticeRecord error);

    TraceLogger& trace_;
    MessageBoxes* const boxes_;
    ErrorNoticeRecord lastError_;
    StepErrors* innermost_ = nullptr;  // the step scopes open now, innermost first
};

// The error a step showed, with the cause it gave where it found the fault: every error notice
// shown on the sink while the scope lives is its step's (and so also that of every scope around
// it). Scopes nest; each is closed before the one around it.
class StepErrors {
  public:
    explicit StepErrors(NoticeSink& notices) : notices_(notices), outer_(notices.innermost_) {
        notices.innermost_ = this;
    }
    ~StepErrors() { notices_.innermost_ = outer_; }
    StepErrors(const StepErrors&) = delete;
    StepErrors& operator=(const StepErrors&) = delete;

    // Whether the step showed an error, and its last one.
    bool Any() const { return shown_; }
    const ErrorNoticeRecord& Last() const { return last_; }

  private:
    friend class NoticeSink;
    NoticeSink& notices_;
    StepErrors* const outer_;
    ErrorNoticeRecord last_;
    bool shown_ = false;
};

}  // namespace mira
