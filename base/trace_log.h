// The trace log "log.htm": one run of the program, as one preformatted HTML block.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The formats are C99's on every platform (mingw-w64's own printf on Windows, not msvcrt's).
#if defined(__MINGW32__)
#define MIRA_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#define MIRA_PRINTF_METHOD __attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
#define MIRA_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#define MIRA_PRINTF_METHOD __attribute__((format(printf, 2, 3)))
#else
#define MIRA_PRINTF_FORMAT
#define MIRA_PRINTF_METHOD
#endif

namespace mira {

// Where the debugger output goes (the trace log sends every text there too); empty: nowhere.
using DebugOutput = std::function<void(const char* text)>;

// The log file of one run and the line it formats into. Every text also goes to the debugger
// output given when it is made, whether the file is open or not. A logger belongs to the thread of
// its run (a station's units each have their own log); the one exception is a stop request's end
// line, written from the watcher's thread just before the program ends (base/stop_request.h).
class TraceLogger {
  public:
    static constexpr size_t kLineCapacity = 256;

    explicit TraceLogger(DebugOutput debugOutput = {}) : debugOutput_(std::move(debugOutput)) {}
    TraceLogger(const TraceLogger&) = delete;
    TraceLogger& operator=(const TraceLogger&) = delete;

    // Keeps the previous logs ("log.htm" becomes "log-1.htm", that one "log-2.htm"), creates a
    // new "log.htm" in the working directory (never writing through a link in its place) and
    // writes "<pre>\n". When the file cannot be created the program runs on and the trace goes to
    // the debugger output only. Only logs this updater made are moved or replaced: a file of one
    // of those names that is not ours stays (and a log.htm of the user's means no log this run);
    // LeftAlone() names them.
    void Open();
    // A log of its own at path (UTF-8), made exclusively (an existing entry is never replaced)
    // and not rotated: a station's unit keeps its own trace beside the others'. False when it
    // cannot be made; the trace then goes to the debugger output only.
    bool OpenAt(const std::string& path);
    // The user's files that the last Open left in place of logs, for the start-up warning.
    const std::vector<std::string>& LeftAlone() const { return leftAlone_; }
    // Closes the file (it is then complete on disk). Harmless when it is not open.
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // Pushes what the log holds to the disk.
    void Flush();

    // Sends text to the debugger output, then appends it to the log, each "\n" as CR LF, every
    // other control character and stray byte shown as "\xNN" (ShowControls). Adds no line end of
    // its own. Milestones ("<h1>") reach the disk at once, so the log survives a
    // crash.
    void Log(const char* text);

    // Log for text that carries words from outside (server replies, index fields, file and
    // folder names): the file gets &, <, > and " as HTML entities, so a browser shows them as
    // they came and runs nothing; the debugger output gets the text with its controls shown.
    void LogOutside(const char* text);
    // True while nothing has been written since the last line end (the run's lines start there).
    bool AtLineStart() const { return atLineStart_; }
    // The system's error of the first write to the file that failed (disk full...); 0 while none
    // has. That first failure is reported once on standard error; the log is incomplete from it.
    int WriteError() const { return writeError_; }
    // Sends text to the debugger output only (a mark a developer follows, not kept in the log),
    // its control characters shown as "\xNN".
    void Debug(const char* text);

    // printf into line(): at most 255 characters, a longer line is cut. Returns the number of
    // characters written.
    int Format(const char* format, ...) MIRA_PRINTF_METHOD;
    int FormatV(const char* format, va_list args);
    // Format, then Log(line()).
    void Trace(const char* format, ...) MIRA_PRINTF_METHOD;

    // The line Format wrote last; code that builds a traced line by hand builds it here.
    char* line() { return line_; }

  private:
    void LogToFile(const char* text);
    void NoteWrite(bool ok);

    DebugOutput debugOutput_;
    std::FILE* file_ = nullptr;
    char line_[kLineCapacity] = {};
    bool atLineStart_ = true;
    int writeError_ = 0;
    std::vector<std::string> leftAlone_;
};

// text with &, <, > and " as HTML entities.
std::string EscapeHtml(std::string_view text);

}  // namespace mira
