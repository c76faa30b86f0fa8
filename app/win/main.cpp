// mira-updater.exe: the desktop program on Windows, and its headless commands. A GUI program
// that prints to the console it was started from. main builds the seams of this system (Win32,
// GDI+, SetupAPI/HID, WinINet); RunProgram does the rest.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/command_line.h"
#include "app/run_program.h"
#include "backends/win/gdiplus_canvas.h"
#include "backends/win/win_console.h"
#include "backends/win/win_debug_output.h"
#include "backends/win/win_hid_bus.h"
#include "backends/win/win_program_path.h"
#include "backends/win/win_text.h"
#include "backends/win/win_window.h"
#include "backends/win/wininet_ftp.h"
#include "base/file_open.h"
#include "base/steady_clock.h"

namespace {

namespace fs = std::filesystem;

// The demo catalogue the program ships: demo\ in its own folder, installed or in the build tree,
// which lays it out the same way (app/win/CMakeLists.txt).
std::string DemoCatalogueAddress(const fs::path& program) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(program.parent_path() / "demo", ec);
    const std::u8string s = folder.generic_u8string();
    return "file:///" + std::string(s.begin(), s.end());
}

// The folder whose meta\ holds the pages' pictures when the working folder has none: the
// program's own.
std::string PictureFolder(const fs::path& program) {
    std::error_code ec;
    const std::u8string s = fs::weakly_canonical(program.parent_path(), ec).u8string();
    return std::string(s.begin(), s.end());
}

// The arguments as UTF-8, whatever the system's code page.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) args.push_back(mira::Narrow(argv[i]));
    if (argv) LocalFree(argv);
    return args;
}

class Win32Window : public mira::ProgramWindow {
  public:
    Win32Window() : window_(GetModuleHandleW(nullptr)) {}
    bool Create() { return gdiplus_.ok() && window_.Create(); }
    void Start(const mira::WindowStart& start) {
        window_.SetRestartArguments(start.restartArguments);
        window_.gdiplusCanvas().SetPictureFolder(start.pictureFolder);
        window_.SetStationFactory(start.station);
    }
    mira::WindowPlatform& platform() override { return window_; }
    void SetEvents(mira::WizardEvents* events) override { window_.SetEvents(events); }
    void Run() override { window_.Run(); }

  private:
    mira::GdiplusSession gdiplus_;  // made before the window, gone after it
    mira::WinWindow window_;
};

class Win32Windows : public mira::WindowFactory {
  public:
    explicit Win32Windows(std::string name) : name_(std::move(name)) {}
    std::string Unavailable() override { return {}; }  // Windows always has its desktop
    void ShowStartError(const std::string& why, bool entered) override {
        // The folder is held by a running window: a second start is a user looking for it.
        if (entered && mira::BringRunningWindowForward()) return;
        MessageBoxW(nullptr, mira::Widen(why).c_str(), L"ERROR (mira-updater)",
                    MB_OK | MB_ICONERROR);
    }
    std::unique_ptr<mira::ProgramWindow> Open(const mira::WindowStart& start) override {
        auto window = std::make_unique<Win32Window>();
        if (!window->Create()) {
            std::fprintf(stderr, "%s: the window could not be created\n", name_.c_str());
            MessageBoxW(nullptr, L"The window could not be created.", nullptr,
                        MB_OK | MB_ICONERROR);
            return nullptr;
        }
        window->Start(start);
        return window;
    }

  private:
    std::string name_;
};

mira::ProgramFiles Locate(const std::string& programPath) {
    const fs::path program(mira::Widen(programPath));
    return {programPath, mira::Utf8FromPath(program.parent_path()), DemoCatalogueAddress(program),
            PictureFolder(program)};
}

}  // namespace

int main() {
    mira::AttachParentConsole();
    const mira::CommandLine cl = mira::ParseCommandLine(Arguments());
    const std::string programPath = mira::WinProgramPath();
    mira::SteadyClock clock;
    mira::ProgramSeams seams;
    seams.name = mira::Narrow(fs::path(mira::Widen(programPath)).stem().wstring());
    Win32Windows windows(seams.name);
    seams.locate = [&programPath] { return Locate(programPath); };
    seams.clock = &clock;
    seams.debugOutput = mira::WinDebugOutput;
    seams.verboseOutput = mira::WinDebugOutputAndStderr;
    seams.hid = [] { return std::make_unique<mira::WinHidBus>(); };
    seams.ftp = [](std::function<void()> pump) {
        mira::WinInetBounds bounds;
        bounds.pump = std::move(pump);
        return std::make_unique<mira::WinInetFtpClientFactory>(bounds);
    };
    seams.flushAtStop = mira::EndConsoleRelay;
    seams.windows = &windows;
    return mira::RunProgram(cl, seams);
}
