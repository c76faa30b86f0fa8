#include "app/program_start.h"

#include <algorithm>

#include "app/command_runner.h"
#include "app/inspect.h"
#include "base/editions.h"
#include "base/platform.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "updater/sessions.h"

namespace mira {

std::optional<int> AnswerCommandLine(const CommandLine& cl, const std::string& name) {
    if (!cl.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.c_str(), cl.error.c_str(),
                     name.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(UsageText(name).c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("%s %s\n", name.c_str(), kProgramVersion);
        return 0;
    }
    if (std::find(cl.faults.begin(), cl.faults.end(), "help") != cl.faults.end()) {
        std::puts("Faults of the simulated adapter (--simulate --simulate-fault NAME):");
        for (const auto& [fault, what] : SimMiraModel::FaultHelp())
            std::printf("  %-16s %s\n", fault.c_str(), what.c_str());
        std::fflush(stdout);  // a console attached by a GUI program is not flushed at exit
        return 0;
    }
    return std::nullopt;
}

std::optional<int> AnswerWithoutDevice(const CommandLine& cl, const std::string& name) {
    // --inspect reads a firmware file for its publisher: no window and no device.
    if (!cl.inspectFile.empty()) return RunInspect(cl.inspectFile, cl.outputFile);
    if (!cl.outputFile.empty()) {
        std::fprintf(stderr, "%s: --output goes with --inspect\n", name.c_str());
        return 2;
    }
    if (cl.command == "list") {
        ListCommands(stdout);
        return 0;
    }
    return std::nullopt;
}

SimulatedAdapter::SimulatedAdapter() = default;
SimulatedAdapter::SimulatedAdapter(SimulatedAdapter&&) noexcept = default;
SimulatedAdapter& SimulatedAdapter::operator=(SimulatedAdapter&&) noexcept = default;
SimulatedAdapter::~SimulatedAdapter() = default;

HidBus* SimulatedAdapter::hid() const {
    return bus.get();
}

std::optional<SimulatedAdapter> MakeSimulatedAdapter(const CommandLine& cl, Clock& clock,
                                                     const std::string& name, std::FILE* err) {
    SimulatedAdapter sim;
    sim.bus = std::make_unique<SimHidBus>(clock);
    const uint32_t plugInMs = cl.command.empty() ? 1500 : 0;
    sim.device = std::make_unique<SimMiraDevice>(*sim.bus, cl.simulate, plugInMs);
    for (const std::string& fault : cl.faults) {
        if (sim.device->model().ApplyFault(fault)) continue;
        std::fprintf(err, "%s: unknown --simulate-fault %s; one of:", name.c_str(), fault.c_str());
        for (const std::string& n : SimMiraModel::FaultNames()) std::fprintf(err, " %s", n.c_str());
        std::fputs("\n", err);
        return std::nullopt;
    }
    return sim;
}

CloseHandlesBeforeBus::~CloseHandlesBeforeBus() {
    sessions().loader.aCodeDevice.reset();
    sessions().adapter.adapterDevice.reset();
    platform().hid = nullptr;
}

}  // namespace mira
