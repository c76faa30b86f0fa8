#include "base/trace_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/fresh_file.h"
#include "base/own_files.h"
#include "base/shown_text.h"

namespace mira {

namespace {

// A log of ours or a link in its place moves on, but never over a file of the user's; a folder
// of that name is left where it is.
void MoveAside(const char* from, const char* to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(from, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) return;
    if (!IsOwnFile(from) || (NameTaken(to) && !IsOwnFile(to))) return;
    fs::rename(from, to, ec);
    if (!ec) RecordOwnFile(to);
}

}  // namespace

void TraceLogger::Open() {
    Close();
    // The previous two runs stay readable: restarting to retry keeps the failure to report.
    writeError_ = 0;
    atLineStart_ = true;
    leftAlone_.clear();
    for (const char* name : {"log.htm", "log-1.htm", "log-2.htm"})
        if (NameTaken(name) && !IsOwnFile(name)) leftAlone_.push_back(name);
    MoveAside("log-1.htm", "log-2.htm");
    MoveAside("log.htm", "log-1.htm");
    // A new regular file: whatever link holds the name is replaced, its target never written.
    // Binary mode: the "\n" to CR LF conversion is ours, so the file is the same on every system.
    // The user's log.htm is never replaced: this run goes without one.
    if (!NameTaken("log.htm") || IsOwnFile("log.htm")) file_ = CreateFreshFile("log.htm");
    if (file_) RecordOwnFile("log.htm");
    Log("<pre>\n");
}

bool TraceLogger::OpenAt(const std::string& path) {
    Close();
    writeError_ = 0;
    atLineStart_ = true;
    leftAlone_.clear();
    file_ = CreateExclusiveFile(path);
    if (!file_) return false;
    Log("<pre>\n");
    return true;
}

void TraceLogger::Close() {
    if (file_) {
        NoteWrite(std::fclose(file_) == 0);
        file_ = nullptr;
    }
}

void TraceLogger::Flush() {
    if (file_) NoteWrite(std::fflush(file_) == 0);
}

void TraceLogger::NoteWrite(bool ok) {
    if (ok || writeError_ != 0) return;
    writeError_ = errno != 0 ? errno : EIO;
    // Once: a full disk fails every write after the first.
    std::fprintf(stderr, "log.htm: a write failed (%s): the log is incomplete from here on\n",
                 std::strerror(writeError_));
}

void TraceLogger::Log(const char* text) {
    Debug(text);
    LogToFile(text);
}

void TraceLogger::LogToFile(const char* raw) {
    if (*raw) atLineStart_ = raw[std::strlen(raw) - 1] == '\n';
    std::FILE* f = file_;
    if (!f) return;
    // Whatever a line carries from outside, no control character reaches the file raw.
    const std::string shown = ShowControls(raw);
    const char* text = shown.c_str();
    const char* p = text;
    bool ok = true;
    while (const char* nl = std::strchr(p, '\n')) {
        const size_t n = static_cast<size_t>(nl - p);
        ok = std::fwrite(p, 1, n, f) == n && std::fwrite("\r\n", 1, 2, f) == 2 && ok;
        p = nl + 1;
    }
    const size_t n = std::strlen(p);
    ok = std::fwrite(p, 1, n, f) == n && ok;
    if (std::strstr(text, "<h1>")) ok = std::fflush(f) == 0 && ok;
    NoteWrite(ok);
}

void TraceLogger::LogOutside(const char* text) {
    Debug(text);
    if (file_) LogToFile(EscapeHtml(text).c_str());
}

void TraceLogger::Debug(const char* text) {
    // The debugger output may be a terminal (--verbose): it is shown what came, never told.
    if (debugOutput_) debugOutput_(ShowControls(text).c_str());
}

int TraceLogger::FormatV(const char* format, va_list args) {
    int n = std::vsnprintf(line_, sizeof line_, format, args);
    if (n < 0) {
        line_[0] = '\0';
        return 0;
    }
    const int cap = static_cast<int>(sizeof line_) - 1;
    return n > cap ? cap : n;
}

int TraceLogger::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(format, args);
    va_end(args);
    return n;
}

void TraceLogger::Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    Log(line_);
}

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace mira
