#include "app/run_program.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/command_runner.h"
#include "app/json_lines.h"
#include "app/program_context.h"
#include "app/program_start.h"
#include "app/station_run.h"
#include "app/work_dir_lock.h"
#include "base/file_open.h"
#include "base/platform.h"
#include "base/stop_request.h"
#include "base/work_dir.h"
#include "firmware/local_ftp.h"
#include "sim/scaled_clock.h"
#include "updater/wizard.h"
#include "usb/hid_bus.h"

namespace mira {

namespace {

// The maker's tools: no window, no device, no working folder of the updater's.
int RunMakerTool(const CommandLine& cl, ProgramSeams& seams) {
#ifdef _WIN32
    (void)cl;
    std::fprintf(stderr,
                 "%s: --publish and --check-catalogue are the maker's tools, made for Linux: run "
                 "them there (the owners' updaters here read what they publish)\n",
                 seams.name.c_str());
    return 2;
#else
    const std::unique_ptr<FtpClientFactory> network = seams.ftp(nullptr);
    const int status = cl.publish ? RunPublish(cl.publishing, *network, stdout, stderr)
                                  : RunCheckCatalogue(cl.checking, *network, stdout, stderr);
    std::fflush(stdout);
    return status;
#endif
}

// Whether the program opens its window (when it can): no command, no station, nothing answered
// without one.
bool WantsWindow(const CommandLine& cl) {
    return cl.command.empty() && cl.inspectFile.empty() && !cl.station;
}

// What is answered before any device, folder or window: the exit status, or nothing. The stop
// watcher is made for the window just before the window's system is asked whether it can open
// (that may start threads of its own), for a command or the station after the answers.
std::optional<int> AnswerFirst(const CommandLine& cl, ProgramSeams& seams, StopRequest& stop,
                               std::optional<StopWatcher>& watcher) {
    if (const auto status = AnswerCommandLine(cl, seams.name)) return status;
    if (cl.publish || cl.checkCatalogue) return RunMakerTool(cl, seams);
    if (WantsWindow(cl)) {
#ifndef _WIN32
        // SIGTERM and SIGHUP during a write are taken as a command takes them (a Windows window
        // has no console to ask it).
        watcher.emplace(stop);
#endif
        const std::string why = seams.windows->Unavailable();
        if (!why.empty()) {
            std::fprintf(stderr, "%s: %s\n", seams.name.c_str(), why.c_str());
            return 2;
        }
    }
    const DebugOutput debugOutput = cl.verbose ? seams.verboseOutput : seams.debugOutput;
    if (const auto status = AnswerWithoutDevice(cl, seams.name, debugOutput)) return status;
    if (!WantsWindow(cl)) watcher.emplace(stop);
    return std::nullopt;
}

// With --json, an error that ends the run before it began as an object too: a command's with its
// outcome, the station's alone (its outcomes are its units').
void SayJsonError(const CommandLine& cl, const std::string& why, const char* code, int status) {
    if (!cl.json) return;
    if (cl.station)
        JsonObject("error").Add("text", why).PrintTo(stdout);
    else
        PrintJsonFailure(stdout, why, code, status);
}

// The program's own folder: nothing in the folder it was started from is touched. One updater
// per folder: a second would share its downloads.
bool EnterOwnFolder(const CommandLine& cl, ProgramSeams& seams, WorkDirLock& lock) {
    std::string why;
    const bool entered = EnterWorkDir(ChooseWorkDir(cl.workDir), why);
    if (entered && lock.Acquire(WorkDirPath(), cl.restarted ? 10000 : 0, why)) return true;
    std::fprintf(stderr, "%s: %s\n", seams.name.c_str(), why.c_str());
    SayJsonError(cl, why, "work_dir", 1);
    if (cl.command.empty() && !cl.station) seams.windows->ShowStartError(why, entered);
    return false;
}

int RunWindow(const CommandLine& cl, ProgramSeams& seams, const ProgramFiles& files,
              const RunSource& source, ProgramContext& program, FtpClientFactory& ftp) {
    WindowStart start;
    start.programPath = files.programPath;
    start.restartArguments = RuntimeArguments(cl, WorkDirPath());
    start.restartArguments.push_back("--restarted");
    start.pictureFolder = files.pictureFolder;
    start.station = WindowStationFactory(cl, source, *seams.clock, program.context().hid, &ftp,
                                         seams.recordDatabase);
    const std::unique_ptr<ProgramWindow> window = seams.windows->Open(start);
    if (!window) return 1;
    program.BindWindow(&window->platform());
    // The run: its handlers answer the window's events.
    Wizard run(program.context(), window->platform(), &ftp);
    source.ApplyTo(run);
    window->SetEvents(&run);
    run.OnInitDialog();
    window->Run();
    run.ExitCleanup();
    window->SetEvents(nullptr);
    program.BindWindow(nullptr);
    // A write a second stop request stopped ends the program as it ends a command.
    return run.Result().end == RunEnd::Stopped ? kStoppedExitCode : 0;
}

// Where the run's firmware comes from: the command line, the settings files or the demo
// catalogue, named from the folder the program was started in (the program's path may be relative
// to it), before the working folder is entered.
RunSource SourceOfRun(CommandLine& cl, const ProgramFiles& files) {
    if (!cl.firmware.empty()) {
        std::error_code ec;
        cl.firmware = Utf8FromPath(std::filesystem::absolute(PathFromUtf8(cl.firmware), ec));
    }
    RunSource source =
        ChooseRunSource(cl, files.programDir, cl.simulate.empty() ? "" : files.demoCatalogue);
    source.clockSpeed = cl.simulateSpeed;
    return source;
}

// Everything after the answers, on the run made here: its stop request, clock, bus and context.
int StartRun(CommandLine& cl, ProgramSeams& seams) {
    // The station's stop lets the writes in flight finish and starts nothing new.
    StopRequest stop(cl.station ? StopRequest::Way::KeepWrites : StopRequest::Way::EndWhenIdle,
                     stderr);
    stop.SetFlush(seams.flushAtStop);
    std::optional<StopWatcher> watcher;
    if (const auto status = AnswerFirst(cl, seams, stop, watcher)) return *status;

    // The simulated run's time, when asked to go faster: every wait of this run and of the
    // simulated adapters is on it.
    ScaledClock scaled(*seams.clock, cl.simulateSpeed);
    Clock& clock = cl.simulateSpeed > 1 ? scaled : *seams.clock;

    const ProgramFiles files = seams.locate();
    const RunSource source = SourceOfRun(cl, files);

    WorkDirLock lock;
    if (!EnterOwnFolder(cl, seams, lock)) return 1;

    // HID: the simulated adapter, or the real bus. The run made after it closes its handles
    // before the bus goes.
    std::optional<SimulatedAdapter> sim;
    std::unique_ptr<HidBus> realBus;
    HidBus* bus = nullptr;
    if (!cl.simulate.empty()) {
        sim = MakeSimulatedAdapter(cl, clock, seams.name, stderr);
        if (!sim) return 2;
        bus = sim->hid();
    } else {
        realBus = seams.hid();
        if (!realBus) return 1;  // the seam said why
        bus = realBus.get();
    }
    ProgramContext program(clock, *bus, cl.verbose ? seams.verboseOutput : seams.debugOutput, stop);

    // The firmware server: the network's FTP, or a local folder for a file:// address. The window
    // keeps painting while a download waits.
    const std::unique_ptr<FtpClientFactory> network =
        seams.ftp([&program] { program.context().pump.PumpMessages(); });
    FtpClientByAddress ftp(*network);

    if (cl.station)
        return RunStation(cl, seams.name, source, clock, *bus, &ftp, seams.recordDatabase, stop);
    if (!cl.command.empty()) {
        // With --json the objects have standard output to themselves.
        const int status =
            RunCommand(cl.command, files.programPath, source, program.context(), &ftp,
                       cl.json ? stderr : stdout, stderr, cl.json ? stdout : nullptr);
        std::fflush(stdout);  // a console attached by a GUI program is not flushed at exit
        return status;
    }
    return RunWindow(cl, seams, files, source, program, ftp);
}

}  // namespace

int RunProgram(CommandLine cl, ProgramSeams& seams) {
    // Whatever would end the program unsaid (a name the system cannot hold, memory) is said: on
    // the terminal, and in a box when the window was asked for.
    const bool window = cl.command.empty() && cl.inspectFile.empty() && !cl.station;
    try {
        return StartRun(cl, seams);
    } catch (const std::exception& e) {
        const std::string why = std::string("stopped by an unexpected error: ") + e.what() +
                                ". Run it again; if it happens again, send this line to the maker.";
        std::fprintf(stderr, "%s: %s\n", seams.name.c_str(), why.c_str());
        SayJsonError(cl, why, "unexpected", 1);
        if (window && seams.windows) seams.windows->ShowStartError(why, false);
    }
    return 1;
}

}  // namespace mira
