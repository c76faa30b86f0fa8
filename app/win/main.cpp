// mira-updater.exe: the desktop program on Windows, and its headless commands. A GUI program
// that prints to the console it was started from.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/command_runner.h"
#include "app/program_start.h"
#include "app/work_dir_lock.h"
#include "backends/win/gdiplus_canvas.h"
#include "backends/win/win_console.h"
#include "backends/win/win_debug_output.h"
#include "backends/win/win_hid_bus.h"
#include "backends/win/win_program_path.h"
#include "backends/win/win_text.h"
#include "backends/win/win_window.h"
#include "backends/win/wininet_ftp.h"
#include "base/context.h"
#include "base/platform.h"
#include "base/steady_clock.h"
#include "base/stop_request.h"
#include "base/work_dir.h"
#include "firmware/catalogue.h"
#include "firmware/local_firmware.h"
#include "firmware/local_ftp.h"
#include "updater/process_seams.h"
#include "updater/wizard.h"

namespace {

namespace fs = std::filesystem;

// The demo catalogue: installed beside the program, else the one in the source tree.
std::string DemoCatalogueAddress(const fs::path& program) {
    std::error_code ec;
    const fs::path installed = program.parent_path() / "demo";
    fs::path folder =
        fs::is_directory(installed, ec) ? installed : fs::path(MIRA_SOURCE_DIR "/res/demo");
    folder = fs::weakly_canonical(folder, ec);
    const std::u8string s = folder.generic_u8string();
    return "file:///" + std::string(s.begin(), s.end());
}

// The folder whose meta/ holds the pages' pictures when the working folder has none: the
// program's own folder when installed, else the build tree's.
std::string PictureFolder(const fs::path& program) {
    std::error_code ec;
    const fs::path installed = program.parent_path();
    const fs::path folder =
        fs::is_directory(installed / "meta", ec) ? installed : fs::path(MIRA_META_PARENT);
    const std::u8string s = fs::weakly_canonical(folder, ec).u8string();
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

}  // namespace

int main() {
    mira::AttachParentConsole();
    mira::CommandLine cl = mira::ParseCommandLine(Arguments());
    const std::string programPath = mira::WinProgramPath();
    const std::string name = mira::Narrow(fs::path(mira::Widen(programPath)).stem().wstring());
    if (const auto status = mira::AnswerCommandLine(cl, name)) return *status;
    if (const auto status = mira::AnswerWithoutDevice(cl, name)) return *status;

    // Ctrl+C, Ctrl+Break and the console's close during a headless command (SetConsoleCtrlHandler).
    if (!cl.command.empty()) mira::WatchStopRequests(stderr);

    mira::SteadyClock clock;
    mira::Platform& p = mira::platform();
    p.clock = &clock;
    p.debugOutput = cl.verbose ? mira::WinDebugOutputAndStderr : mira::WinDebugOutput;
    const fs::path program(mira::Widen(programPath));

    // The command line, the settings files (the installer's beside the program) or the demo
    // catalogue: named from the folder the program was started in, read after the working folder
    // is entered.
    if (!cl.firmware.empty()) {
        std::error_code ec;
        const std::u8string u8 = fs::absolute(fs::path(mira::Widen(cl.firmware)), ec).u8string();
        cl.firmware.assign(u8.begin(), u8.end());  // UTF-8, as every path of the core
    }
    const std::u8string programDir = program.parent_path().u8string();
    const mira::RunSource source =
        mira::ChooseRunSource(cl, std::string(programDir.begin(), programDir.end()),
                              cl.simulate.empty() ? "" : DemoCatalogueAddress(program));

    // The program's own folder (%LOCALAPPDATA%\mira-updater unless told otherwise): nothing in
    // the folder it was started from is touched. One updater per folder: a second would share
    // its downloads.
    std::string why;
    mira::WorkDirLock lock;
    const bool entered = mira::EnterWorkDir(mira::ChooseWorkDir(cl.workDir), why);
    if (!entered || !lock.Acquire(mira::WorkDirPath(), cl.restarted ? 10000 : 0, why)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
        if (cl.command.empty()) {
            MessageBoxW(nullptr, mira::Widen(why).c_str(), L"ERROR (mira-updater)",
                        MB_OK | MB_ICONERROR);
            if (entered) mira::BringRunningWindowForward();  // the one holding the folder
        }
        return 1;
    }

    // HID: the simulated adapter, or the real bus through SetupAPI and the HID class. The role
    // handles are closed before the bus goes.
    std::optional<mira::SimulatedAdapter> sim;
    std::unique_ptr<mira::WinHidBus> winBus;
    if (!cl.simulate.empty()) {
        sim = mira::MakeSimulatedAdapter(cl, clock, name, stderr);
        if (!sim) return 2;
        p.hid = sim->hid();
    } else {
        winBus = std::make_unique<mira::WinHidBus>();
        p.hid = winBus.get();
    }
    mira::CloseHandlesBeforeBus closeHandlesBeforeBus;

    // The firmware server: FTP through WinINet, or a local folder for a file:// address.
    mira::WinInetBounds bounds;
    bounds.pump = mira::PumpMessages;  // the window keeps painting while a download waits
    mira::WinInetFtpClientFactory wininet(bounds);
    mira::FtpClientByAddress ftp(wininet);
    p.ftp = &ftp;

    mira::Context& ctx = mira::DefaultContext();
    if (!cl.command.empty()) {
        const int status =
            mira::RunCommand(cl.command, programPath, source, ctx, &ftp, stdout, stderr);
        std::fflush(stdout);
        return status;
    }

    mira::GdiplusSession gdiplus;
    mira::WinWindow window(GetModuleHandleW(nullptr));
    if (!gdiplus.ok() || !window.Create()) {
        std::fprintf(stderr, "%s: the window could not be created\n", name.c_str());
        MessageBoxW(nullptr, L"The window could not be created.", nullptr, MB_OK | MB_ICONERROR);
        return 1;
    }
    std::vector<std::string> restart = mira::RuntimeArguments(cl, mira::WorkDirPath());
    restart.push_back("--restarted");
    window.SetRestartArguments(std::move(restart));
    window.gdiplusCanvas().SetPictureFolder(PictureFolder(program));
    p.window = &window;
    // The run: its handlers answer the window's events.
    mira::Wizard wizard(ctx, window, &ftp);
    source.ApplyTo(wizard);
    window.SetEvents(&wizard);
    wizard.OnInitDialog();
    window.Run();
    wizard.ExitCleanup();
    window.SetEvents(nullptr);
    p.window = nullptr;
    return 0;
}
