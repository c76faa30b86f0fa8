// The trace log "log.htm": one run of the program, as one preformatted HTML block.
#pragma once

#include <cstdarg>

namespace mira {

// Keeps the previous logs ("log.htm" becomes "log-1.htm", that one "log-2.htm"), creates a new
// "log.htm" in the working directory (never writing through a link in its place) and writes
// "<pre>\n". When the file cannot be created the program runs on and the trace goes to the
// debugger output only.
void OpenTraceLog();
// Closes the file (it is then complete on disk). Harmless when it is not open.
void CloseTraceLog();

// Sends text to the debugger output, then appends it to the log, each "\n" as CR LF. Adds no
// line end of its own. Milestones ("<h1>") reach the disk at once, so the log survives a crash.
void TraceLog(const char* text);
// Pushes what the log holds to the disk.
void FlushTraceLog();

// The formats are C99's on every platform (mingw-w64's own printf on Windows, not msvcrt's).
#if defined(__MINGW32__)
#define MIRA_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
#define MIRA_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define MIRA_PRINTF_FORMAT
#endif

// printf into baseState.logLine: at most 255 characters, a longer line is cut. Returns the number
// of characters written.
int FormatLogLine(const char* format, ...) MIRA_PRINTF_FORMAT;

// FormatLogLine with the arguments as a va_list.
int FormatLogLineV(const char* format, va_list args);

// FormatLogLine, then TraceLog(baseState.logLine).
void TraceFormat(const char* format, ...) MIRA_PRINTF_FORMAT;

}  // namespace mira
