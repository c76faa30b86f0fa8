#include "app/process_seams.h"

#include "firmware/ftp_client.h"

namespace mira {
namespace {

class PlatformClock : public Clock {
  public:
    uint64_t NowMs() override { return platform().clock->NowMs(); }
    void SleepMs(uint32_t ms) override { platform().clock->SleepMs(ms); }
};

class PlatformPump : public MessagePump {
  public:
    void PumpMessages() override {
        if (platform().window) platform().window->PumpMessages();
    }
};

class PlatformBoxes : public MessageBoxes {
  public:
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override {
        WindowPlatform* w = platform().window;
        return w ? w->MessageBox(title, text, icon, owned) : 0;
    }
    bool MutesInformation() override {
        WindowPlatform* w = platform().window;
        return !w || w->MutesInformation();
    }
};

// No bus set: nothing is listed, nothing opens.
class PlatformBus : public HidBus {
  public:
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override {
        HidBus* bus = platform().hid;
        return bus ? bus->Enumerate(vendorId) : std::vector<HidInterfaceInfo>{};
    }
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override {
        HidBus* bus = platform().hid;
        return bus ? bus->Open(info) : nullptr;
    }
    int LastOpenError() const override {
        HidBus* bus = platform().hid;
        return bus ? bus->LastOpenError() : 0;
    }
};

class PlatformFtp : public FtpClientFactory {
  public:
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override {
        FtpClientFactory* ftp = platform().ftp;
        if (ftp) return ftp->Connect(address, userAgent, errorText);
        errorText = "no FTP client";
        return nullptr;
    }
};

class PlatformProgram : public ProgramShell {
  public:
    std::string ProgramPath() override {
        return platform().window ? platform().window->ProgramPath() : std::string();
    }
    void OpenProgram(const std::string& path) override {
        if (platform().window) platform().window->OpenProgram(path);
    }
    void EndDialog() override {
        if (platform().window) platform().window->EndDialog();
    }
};

void PlatformDebugOutput(const char* text) {
    if (platform().debugOutput) platform().debugOutput(text);
}

}  // namespace

Platform& platform() {
    static Platform p;
    return p;
}

Context& DefaultContext() {
    static PlatformClock clock;
    static PlatformPump pump;
    static PlatformBoxes boxes;
    static PlatformBus bus;
    static DeviceSearch search;
    static TraceLogger trace{PlatformDebugOutput};
    static NoticeSink notices{trace, &boxes};
    static ProgressSink progress;
    static Context context{clock, pump, bus, search, trace, notices, progress};
    return context;
}

FtpClientFactory& ProcessFtp() {
    static PlatformFtp ftp;
    return ftp;
}

ProgramShell& ProcessProgram() {
    static PlatformProgram program;
    return program;
}

void PumpMessages() {
    DefaultContext().pump.PumpMessages();
}

void SleepMs(uint32_t ms) {
    platform().clock->SleepMs(ms);
}

uint64_t NowMs() {
    return platform().clock->NowMs();
}

TraceLogger& RunTrace() {
    return DefaultContext().trace;
}

void OpenTraceLog() {
    RunTrace().Open();
}

void CloseTraceLog() {
    RunTrace().Close();
}

void FlushTraceLog() {
    RunTrace().Flush();
}

void TraceLog(const char* text) {
    RunTrace().Log(text);
}

void TraceOutside(const std::string& text) {
    RunTrace().LogOutside(text.c_str());
}

int FormatLogLineV(const char* format, va_list args) {
    return RunTrace().FormatV(format, args);
}

int FormatLogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatLogLineV(format, args);
    va_end(args);
    return n;
}

char* LogLine() {
    return RunTrace().line();
}

void TraceFormat(const char* format, ...) {
    TraceLogger& t = RunTrace();
    va_list args;
    va_start(args, format);
    t.FormatV(format, args);
    va_end(args);
    t.Log(t.line());
}

NoticeSink& RunNotices() {
    return DefaultContext().notices;
}

bool InformationMuted() {
    return RunNotices().InformationMuted();
}

int ShowNotice(const char* title, const char* text) {
    return RunNotices().Show(title, text);
}

int ShowWaitNotice(const char* title, const char* text) {
    return RunNotices().ShowWait(title, text);
}

int ShowWaitNoticeF(const char* title, const char* format, ...) {
    TraceLogger& trace = RunTrace();
    va_list args;
    va_start(args, format);
    trace.FormatV(format, args);
    va_end(args);
    return RunNotices().ShowWait(title, trace.line());
}

int ShowUnownedError(const char* text, FailureCause cause) {
    return RunNotices().ShowUnownedError(text, cause);
}

const ErrorNoticeRecord& LastErrorNotice() {
    return RunNotices().LastError();
}

void ForgetLastErrorNotice() {
    RunNotices().ForgetLastError();
}

const UpdateProgress& CurrentProgress() {
    return DefaultContext().progress.Current();
}

void ReportProgress(UpdateStage stage, int percent) {
    DefaultContext().progress.Report(stage, percent);
}

void AddProgressListener(std::function<void()> listener) {
    DefaultContext().progress.AddListener(std::move(listener));
}

void ResetProgress() {
    DefaultContext().progress.Reset();
}

DeviceHandle OpenDeviceUsb(uint16_t vendorId, uint16_t productId) {
    return OpenDeviceUsb(DefaultContext(), vendorId, productId);
}

bool SearchInto(DeviceHandle& role, VidPid id) {
    return SearchInto(DefaultContext(), role, id);
}

bool SearchIntoPaced(DeviceHandle& role, VidPid id) {
    return SearchIntoPaced(DefaultContext(), role, id);
}

const DeniedNode* DeniedNodeFor(VidPid id) {
    return DefaultContext().search.DeniedNodeFor(id);
}

void ForgetDeniedNodes() {
    DefaultContext().search.ForgetDeniedNodes();
}

}  // namespace mira
