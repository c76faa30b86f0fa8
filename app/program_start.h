// What both programs (the Qt one on Linux, the Win32 one on Windows) do the same way before
// their window or command runs: the answers that need no device, and the simulated adapter.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "updater/wizard.h"

namespace mira {

class Clock;
class HidBus;
class SimHidBus;
class SimMiraDevice;
class SimRack;

// A malformed command line (exit 2 after saying what was wrong), --help, --version and
// --simulate-fault help (exit 0): the exit status, or nothing when the program goes on.
std::optional<int> AnswerCommandLine(const CommandLine& cl, const std::string& name);

// --inspect (its own status; its trace also goes to debugOutput) and --command list (exit 0): the
// exit status, or nothing when the program goes on.
std::optional<int> AnswerWithoutDevice(const CommandLine& cl, const std::string& name,
                                       const DebugOutput& debugOutput);

// Where the run's firmware comes from, decided before the run is built.
struct RunSource {
    virtual ~RunSource() = default;

    std::string server;         // empty: the build's default
    std::string localFirmware;  // --firmware FILE, absolute; empty: the server
    std::vector<TrustedKey> keys;
    SourceSettings settings;
    bool allowOlder = false;  // --allow-older
    bool reinstall = false;   // --reinstall
    // --simulate-speed: the run's clock goes this many times as fast, so the durations it
    // measures are simulated time, and are said to be.
    uint32_t clockSpeed = 1;

    // Gives the run's catalogue the server, the firmware file and the keys, and the run its
    // source settings and --allow-older.
    virtual void ApplyTo(Wizard& run) const {
        if (!server.empty()) run.catalogue.SetServer(server, settings.serverRefusal);
        run.catalogue.SetLocalFirmware(localFirmware);
        run.catalogue.SetTrustedKeys(keys);
        // A settings file that may name keys but cannot be read: trust is unknown, so nothing
        // is fetched or written.
        if (!settings.unreadable.empty()) run.catalogue.RefuseFetches(settings.unreadable.front());
        run.sourceSettings = settings;
        run.allowOlder = allowOlder;
        run.reinstall = reinstall;
    }
};

// Decides where the firmware comes from: the command line, else the user's settings file, else
// the machine's (programDir holds the installer's on Windows), else the demo catalogue at
// demoAddress when given (--simulate), else the build's default. Sets the catalogue's server or
// local firmware file (made absolute: the command line's from the current folder, a settings
// file's from that file's folder) and the source settings. Called before the working folder is
// entered.
RunSource ChooseRunSource(const CommandLine& cl, const std::string& programDir,
                          const std::string& demoAddress);

// The adapter of --simulate on its own bus, with the faults of --simulate-fault applied. In the
// window it is plugged in a moment after start, its button held; a headless command finds it
// there from the start.
struct SimulatedAdapter {
    std::unique_ptr<SimHidBus> bus;
    std::unique_ptr<SimMiraDevice> device;
    std::unique_ptr<SimRack> rack;  // --simulate=N: N adapters, each on a bus of its own
    SimulatedAdapter();
    SimulatedAdapter(SimulatedAdapter&&) noexcept;
    SimulatedAdapter& operator=(SimulatedAdapter&&) noexcept;
    ~SimulatedAdapter();
    HidBus* hid() const;  // the bus the simulated adapter is plugged into
};

// Builds the simulated adapter for cl (cl.simulate set), or the N adapters of --simulate=N (a
// fault NAME@K only into the K-th). An unknown fault, or a K that names no adapter, is said on
// err with what there is, and the result is empty (the program exits 2).
std::optional<SimulatedAdapter> MakeSimulatedAdapter(const CommandLine& cl, Clock& clock,
                                                     const std::string& name, std::FILE* err);

}  // namespace mira
