#include "backends/win/win_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/terminal.h"

namespace mira {
namespace {

UINT previousOutputCp = 0;

HANDLE StreamHandle(std::FILE* f) {
    const int fd = _fileno(f);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

void RestoreOutputCp() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (previousOutputCp) SetConsoleOutputCP(previousOutputCp);
}

// The fallback when the relay below cannot be had: the console is told the text is UTF-8, for
// as long as the program runs.
void SpeakUtf8ToConsole() {
    const UINT cp = GetConsoleOutputCP();
    if (cp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    previousOutputCp = cp;
    std::atexit(RestoreOutputCp);
}

// The program's text is UTF-8 ("José", "张伟" in a path). A console shows it right whatever its
// code page only when given UTF-16 (WriteConsoleW), so the C streams that are a console write
// into a pipe instead, and a thread hands what comes out of it to WriteConsoleW. Both streams
// share the pipe when both are the console, which keeps their order. A file or a pipe the user
// redirected to gets the UTF-8 bytes as they are.
struct Relay {
    HANDLE console = INVALID_HANDLE_VALUE;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    HANDLE thread = nullptr;
    int savedOut = -1, savedErr = -1;  // the streams' console descriptors, put back at the end
};
Relay relay;
// The relayed streams show on the console although their descriptors are a pipe.
bool relayedOut = false, relayedErr = false;

// Shows n bytes of UTF-8 (a malformed sequence as U+FFFD).
void Show(const char* text, size_t n) {
    if (n == 0) return;
    const int wn = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0);
    std::wstring wide(wn, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(n), wide.data(), wn);
    for (size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(wide.size() - at);
        if (!WriteConsoleW(relay.console, wide.data() + at, chunk, &written, nullptr) || !written)
            break;  // the console is gone: nothing left to show it on
        at += written;
    }
}

// Shows the complete UTF-8 sequences of pending and keeps a sequence cut at its end for later.
void ShowComplete(std::string& pending) {
    size_t n = pending.size();
    // Back up over a sequence cut at the end: at most three bytes of a four-byte one.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(pending[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back) n -= back;
        break;
    }
    Show(pending.data(), n);
    pending.erase(0, n);
}

DWORD WINAPI RelayThread(void*) {
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(relay.readEnd, buffer, sizeof buffer, &got, nullptr) && got) {
        pending.append(buffer, got);
        ShowComplete(pending);
    }
    Show(pending.data(), pending.size());  // a sequence cut short at the very end
    return 0;
}

// Puts the console descriptors back (closing the last copies of the pipe's write end) and waits, 2
// s at most, until the thread has shown what was still in the pipe.
void EndRelay() {
    if (!relay.thread) return;
    std::fflush(stdout);
    std::fflush(stderr);
    if (relay.savedOut >= 0) _dup2(relay.savedOut, _fileno(stdout));
    if (relay.savedErr >= 0) _dup2(relay.savedErr, _fileno(stderr));
    relayedOut = relayedErr = false;
    WaitForSingleObject(relay.thread, 2000);
    relay.thread = nullptr;
}

bool ShowsOnConsole(std::FILE* stream) {
    if ((stream == stdout && relayedOut) || (stream == stderr && relayedErr)) return true;
    return IsConsole(StreamHandle(stream));
}

bool StartRelay(bool out, bool err) {
    relay.console = StreamHandle(out ? stdout : stderr);
    if (!CreatePipe(&relay.readEnd, &relay.writeEnd, nullptr, 0)) return false;
    // The descriptor owns the write end from here on; the streams' descriptors get copies of it,
    // and the pipe ends (the thread reads its end) once the last copy is closed.
    const int pipeFd = _open_osfhandle(reinterpret_cast<intptr_t>(relay.writeEnd), _O_BINARY);
    if (pipeFd < 0) {
        CloseHandle(relay.writeEnd);
        CloseHandle(relay.readEnd);
        return false;
    }
    relay.thread = CreateThread(nullptr, 0, RelayThread, nullptr, 0, nullptr);
    if (!relay.thread) {
        _close(pipeFd);
        CloseHandle(relay.readEnd);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (out) {
        relay.savedOut = _dup(_fileno(stdout));
        _dup2(pipeFd, _fileno(stdout));
        // Unbuffered, as a console stream is: its lines and standard error's keep their order.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    if (err) {
        relay.savedErr = _dup(_fileno(stderr));
        _dup2(pipeFd, _fileno(stderr));
    }
    _close(pipeFd);
    relayedOut = out;
    relayedErr = err;
    SetTerminalTest(ShowsOnConsole);
    std::atexit(EndRelay);
    return true;
}

bool Usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void AttachParentConsole() {
    const bool out = Usable(STD_OUTPUT_HANDLE), err = Usable(STD_ERROR_HANDLE);
    if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out) std::freopen("CONOUT$", "w", stdout);
        if (!err) std::freopen("CONOUT$", "w", stderr);
    }
    const bool outConsole = IsConsole(StreamHandle(stdout));
    const bool errConsole = IsConsole(StreamHandle(stderr));
    if (!outConsole && !errConsole) return;
    // A process has one console: both streams, when both are it, go through the one pipe.
    if (!StartRelay(outConsole, errConsole)) SpeakUtf8ToConsole();
}

void EndConsoleRelay() {
    EndRelay();
}

}  // namespace mira
