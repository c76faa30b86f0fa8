// The process's one run context, built on the seams set in one place at start-up (or by a test
// fixture), and the free functions that act on it. Only app/ and the tests reach it: every layer
// below takes a Context, and scripts/check-no-process-state fails on a call from there.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/notice.h"
#include "base/platform.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "usb/open_device.h"

namespace mira {

class FtpClientFactory;

// The seams in use, set once at start-up (or by a test fixture).
struct Platform {
    WindowPlatform* window = nullptr;
    Clock* clock = nullptr;
    HidBus* hid = nullptr;
    FtpClientFactory* ftp = nullptr;
    // Where the debugger output goes (nothing when null); the trace log sends every text here too.
    void (*debugOutput)(const char* text) = nullptr;
};

Platform& platform();

// The run's context: the clock, the window's pump and boxes, the bus and the debugger output of
// the seams in platform() as they are set when called (nothing is pumped or shown without a
// window, nothing is found without a bus), the run's trace log, notices, progress and search.
Context& DefaultContext();

// The FTP client and the program of the seams in platform() as they are set when called: without
// a client a connection fails, without a window the program has no path.
FtpClientFactory& ProcessFtp();
ProgramShell& ProcessProgram();

// The clock and the pump of the default context.
void PumpMessages();
void SleepMs(uint32_t ms);
uint64_t NowMs();

// The default context's trace log.
TraceLogger& RunTrace();
void OpenTraceLog();
void CloseTraceLog();
void TraceLog(const char* text);
void FlushTraceLog();
// RunTrace().LogOutside(text).
void TraceOutside(const std::string& text);
// FormatLogLine writes into LogLine(): RunTrace().line().
int FormatLogLine(const char* format, ...) MIRA_PRINTF_FORMAT;
int FormatLogLineV(const char* format, va_list args);
char* LogLine();
// FormatLogLine, then TraceLog(LogLine()).
void TraceFormat(const char* format, ...) MIRA_PRINTF_FORMAT;

// The default context's notices.
NoticeSink& RunNotices();
bool InformationMuted();
int ShowNotice(const char* title, const char* text);
int ShowWaitNotice(const char* title, const char* text);
int ShowWaitNoticeF(const char* title, const char* format, ...) MIRA_PRINTF_METHOD;
int ShowUnownedError(const char* text, FailureCause cause = FailureCause::Unknown);
const ErrorNoticeRecord& LastErrorNotice();
void ForgetLastErrorNotice();

// The default context's progress.
const UpdateProgress& CurrentProgress();
void ReportProgress(UpdateStage stage, int percent = 0);
void AddProgressListener(std::function<void()> listener);
void ResetProgress();

// The default context's searches.
DeviceHandle OpenDeviceUsb(uint16_t vendorId, uint16_t productId);
bool SearchInto(DeviceHandle& role, VidPid id);
bool SearchIntoPaced(DeviceHandle& role, VidPid id);
const DeniedNode* DeniedNodeFor(VidPid id);
void ForgetDeniedNodes();

}  // namespace mira
