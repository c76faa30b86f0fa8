// mira-updater: the desktop program, and its headless commands.
#include <dlfcn.h>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "app/command_runner.h"
#include "app/program_start.h"
#include "app/work_dir_lock.h"
#include "backends/curl_ftp.h"
#include "backends/hidapi_bus.h"
#include "backends/main_dialog.h"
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

void DebugToStderr(const char* text) {
    std::fputs(text, stderr);
}

// The demo catalogue: installed beside the program, else the one in the source tree.
std::string DemoCatalogueAddress(const std::filesystem::path& program) {
    std::error_code ec;
    const std::filesystem::path installed =
        program.parent_path() / ".." / "share" / "mira-updater" / "demo";
    std::filesystem::path folder =
        std::filesystem::is_directory(installed, ec) ? installed : MIRA_SOURCE_DIR "/res/demo";
    return "file://" + std::filesystem::weakly_canonical(folder, ec).generic_string();
}

// The path the program was started by, symlinks kept (the edition is read from it, and the
// ZERivo restart starts the same path): argv[0] as given, or found on PATH when it has no "/".
std::filesystem::path StartedPath(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string name = argv0 ? argv0 : "";
    if (name.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "";
        for (size_t start = 0; start <= dirs.size();) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
            if (!name.empty() && fs::is_regular_file(candidate, ec))
                return fs::absolute(candidate, ec);
            start = end + 1;
        }
        // Not found as started: the file the system runs.
        return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toStdString();
    }
    return fs::absolute(name, ec);
}

// The folder whose meta/ holds the pages' pictures when the working folder has none: installed
// beside the program, else the build tree's.
std::string PictureFolder(const std::filesystem::path& program) {
    std::error_code ec;
    const std::filesystem::path installed = program.parent_path() / ".." / "share" / "mira-updater";
    if (std::filesystem::is_directory(installed / "meta", ec))
        return std::filesystem::weakly_canonical(installed, ec).string();
    return MIRA_META_PARENT;
}

}  // namespace

namespace {

// Whether the X display named by DISPLAY answers, asked as Qt's xcb platform will ask it (libxcb,
// the same address and authorisation rules); Qt aborts the program when it does not. libxcb is
// loaded at run time: it is there whenever Qt's xcb platform is. Empty when the display answers
// or cannot be asked; else why not. A display that does not answer within 5 s counts as absent.
std::string UnreachableDisplay(const char* display) {
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return {};
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) return {};
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int error = 0;
    };
    auto answer = std::make_shared<Answer>();
    const std::string name = display;
    // On a thread of its own: a remote display's host may take minutes to refuse.
    std::thread([answer, name, connect, hasError, disconnect] {
        void* c = connect(name.c_str(), nullptr);
        const int error = hasError(c);
        disconnect(c);
        std::lock_guard lock(answer->m);
        answer->error = error;
        answer->done = true;
        answer->cv.notify_all();
    }).detach();
    std::unique_lock lock(answer->m);
    if (!answer->cv.wait_for(lock, std::chrono::seconds(5), [&] { return answer->done; }))
        return "the display " + name + " named by DISPLAY does not answer within 5 s";
    if (answer->error != 0) return "the display " + name + " named by DISPLAY cannot be reached";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    mira::CommandLine cl = mira::ParseCommandLine(args);
    const std::string name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    if (const auto status = mira::AnswerCommandLine(cl, name)) return *status;
    // The window needs a display; Qt would abort without one. An offscreen or other platform
    // chosen on purpose is left to Qt.
    if (cl.command.empty() && cl.inspectFile.empty() && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "%s: no display for the window: use --command update-all, or set DISPLAY\n",
                     name.c_str());
        return 2;
    }
    // A DISPLAY that names no display: Qt's xcb platform would abort (exit 134) on it.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    if (cl.command.empty() && cl.inspectFile.empty() && std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY") &&
        (!platformName || std::string(platformName).rfind("xcb", 0) == 0)) {
        const std::string why = UnreachableDisplay(std::getenv("DISPLAY"));
        if (!why.empty()) {
            std::fprintf(stderr,
                         "%s: %s: use --command update-all, or set DISPLAY to a display "
                         "that is there\n",
                         name.c_str(), why.c_str());
            return 2;
        }
    }

    if (const auto status = mira::AnswerWithoutDevice(cl, name)) return *status;

    // Before any other thread starts, so that each inherits the blocked stop signals.
    if (!cl.command.empty()) mira::WatchStopRequests(stderr);

    mira::SteadyClock clock;
    mira::Platform& p = mira::platform();
    p.clock = &clock;
    if (cl.verbose) p.debugOutput = DebugToStderr;

    std::error_code ec;
    // Both found before the working folder is entered: argv[0] may be relative.
    const std::filesystem::path program = StartedPath(argv[0]);
    const std::filesystem::path installed = std::filesystem::weakly_canonical(program, ec);

    // The command line, the settings files or the demo catalogue: named from the folder the
    // program was started in, read after the working folder is entered.
    if (!cl.firmware.empty()) cl.firmware = std::filesystem::absolute(cl.firmware, ec).string();
    const mira::RunSource source =
        mira::ChooseRunSource(cl, installed.parent_path().string(),
                              cl.simulate.empty() ? "" : DemoCatalogueAddress(installed));

    // The program's own folder: nothing in the folder it was started from is touched. One
    // updater per folder: a second would share its downloads.
    std::string why;
    mira::WorkDirLock lock;
    const bool entered = mira::EnterWorkDir(mira::ChooseWorkDir(cl.workDir), why);
    if (!entered || !lock.Acquire(mira::WorkDirPath(), cl.restarted ? 10000 : 0, why)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
        if (cl.command.empty() && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
            QApplication app(argc, argv);
            QMessageBox::critical(nullptr, QStringLiteral("ERROR (mira-updater)"),
                                  QString::fromStdString(why));
        }
        return 1;
    }

    // HID: the simulated adapter, or the real bus on hidapi. The role handles are closed before
    // the bus goes.
    std::optional<mira::SimulatedAdapter> sim;
    std::unique_ptr<mira::HidapiBus> hidapiBus;
    if (!cl.simulate.empty()) {
        sim = mira::MakeSimulatedAdapter(cl, clock, name, stderr);
        if (!sim) return 2;
        p.hid = sim->hid();
    } else {
        hidapiBus = std::make_unique<mira::HidapiBus>();
        p.hid = hidapiBus.get();
    }
    mira::CloseHandlesBeforeBus closeHandlesBeforeBus;

    // The firmware server: FTP through libcurl, or a local folder for a file:// address.
    mira::FtpBounds bounds;
    bounds.pump = mira::PumpMessages;  // the window keeps painting while a download waits
    mira::CurlFtpClientFactory curlFtp(bounds);
    mira::FtpClientByAddress ftp(curlFtp);
    p.ftp = &ftp;

    mira::Context& ctx = mira::DefaultContext();
    if (!cl.command.empty())
        return mira::RunCommand(cl.command, program.string(), source, ctx, &ftp, stdout, stderr);

    QApplication app(argc, argv);
    mira::MainDialog dialog;
    dialog.SetProgramPath(program.string());
    QStringList restart;
    for (const std::string& a : mira::RuntimeArguments(cl, mira::WorkDirPath()))
        restart << QString::fromStdString(a);
    restart << QStringLiteral("--restarted");
    dialog.SetRestartArguments(restart);
    dialog.qtCanvas().SetPictureFolder(PictureFolder(installed));
    p.window = &dialog;
    // The run: its handlers answer the dialog's events.
    mira::Wizard wizard(ctx, dialog, &ftp);
    source.ApplyTo(wizard);
    dialog.SetEvents(&wizard);
    wizard.OnInitDialog();
    dialog.exec();
    wizard.ExitCleanup();
    dialog.SetEvents(nullptr);
    p.window = nullptr;
    return 0;
}
