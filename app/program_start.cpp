/*
 * Settles what a run needs before it starts: command lines that can be answered at once, the
 * firmware source with its keys, and the simulated adapters. The two Answer functions return an
 * exit status when the run is over and nothing when start-up should go on. ChooseRunSource merges
 * the command line, the user's and the machine's settings files and the demo address, and collects
 * problems in its result instead of stopping. MakeSimulatedAdapter builds either a rack or one bus
 * with one device, then applies the faults asked for.
 */
#include "app/program_start.h"

#include <algorithm>
#include <filesystem>

#include "app/command_runner.h"
#include "app/inspect.h"
#include "app/json_lines.h"
#include "base/editions.h"
#include "base/file_open.h"
#include "base/platform.h"
#include "base/regular_file.h"
#include "firmware/signature.h"
#include "firmware/signature_der.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "sim/sim_rack.h"
#include "updater/settings_file.h"

namespace mira {

// The order decides when several apply: an error comes before --help, --help before --version, and
// the list of faults last.
std::optional<int> AnswerCommandLine(const CommandLine& cl, const std::string& name) {
    if (!cl.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.c_str(), cl.error.c_str(),
                     name.c_str());
        // With JSON asked for, the failure is also written to stdout, while the plain text stays
        // on stderr.
        if (cl.json) PrintJsonFailure(stdout, cl.error, "command_line", 2);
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

std::optional<int> AnswerWithoutDevice(const CommandLine& cl, const std::string&,
                                       const DebugOutput& debugOutput) {
    // --inspect reads a firmware file for its publisher: no window and no device.
    if (!cl.inspectFile.empty())
        return RunInspect(cl.inspectFile, cl.outputFile, cl.json, debugOutput);
    if (cl.command == "list") {
        cl.json ? ListCommandsJson(stdout) : ListCommands(stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

namespace {

// An absolute UTF-8 path: relative ones are taken from folder (the current one when empty).
std::string AbsoluteFrom(const std::string& utf8, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    // Taking the error code keeps fs::absolute from throwing when the current folder cannot be
    // found.
    std::error_code ec;
    // Going through u8string has the bytes read as UTF-8 on each platform, whatever its narrow
    // encoding is.
    fs::path p(std::u8string(utf8.begin(), utf8.end()));
    if (!p.is_absolute()) p = folder.empty() ? fs::absolute(p, ec) : folder / p;
    // Dots are resolved in the text alone, without touching the disk: ../keys/a.pem named from
    // /etc/mira gives /etc/keys/a.pem.
    const std::u8string s = p.lexically_normal().u8string();
    return std::string(s.begin(), s.end());
}

// The maker's keys: the build's, then each catalogue-key= of the files (named from the file's
// folder), every key a PEM file holds. A key that cannot be read still counts as trusted, with no
// usable text: an administrator who named a key wants the catalogue checked, and nothing
// unchecked is written.
std::vector<TrustedKey> GatherCatalogueKeys(const std::vector<SettingsFile>& files,
                                            std::vector<std::string>& problems) {
    std::vector<TrustedKey> keys = PinnedCatalogueKeys();
    for (const SettingsFile& f : files) {
        const std::filesystem::path folder = PathFromUtf8(f.path).parent_path();
        for (const std::string& named : f.catalogueKeys) {
            const std::string origin = AbsoluteFrom(named, folder);
            std::string text, why;
            const RegularFileRead read = ReadRegularFile(origin, 64u << 10, text, why);
            std::vector<std::string> blocks = PemPublicKeyBlocks(text);
            if (read != RegularFileRead::Done || blocks.empty()) {
                problems.push_back(f.path + ": the catalogue key " + origin +
                                   (read != RegularFileRead::Done
                                        ? " cannot be read" + (why.empty() ? "" : " (" + why + ")")
                                        : " holds no PEM public key"));
                // The entry with empty text keeps the list from being empty, so a key that failed
                // to load is not mistaken for no key named.
                keys.push_back({{}, origin});
                continue;
            }
            for (size_t i = 0; i < blocks.size(); ++i) {
                TrustedKey key{std::move(blocks[i]), origin};
                // Numbered from 1, and only when the file holds several: the second key of a.pem
                // is reported as a.pem (key 2).
                if (blocks.size() > 1) key.origin += " (key " + std::to_string(i + 1) + ")";
                if (KeyFingerprint(key.pem).empty()) {
                    problems.push_back(f.path + ": the catalogue key " + key.origin +
                                       " is no readable PEM P-256 public key");
                    // Only the text is cleared; the entry itself is still added below.
                    key.pem.clear();
                }
                keys.push_back(std::move(key));
            }
        }
    }
    return keys;
}

}  // namespace

RunSource ChooseRunSource(const CommandLine& cl, const std::string& programDir,
                          const std::string& demoAddress) {
    RunSource u;
    SourceSettings& settings = u.settings;
    u.allowOlder = cl.allowOlder;
    u.reinstall = cl.reinstall;
    settings.userSettingsPath = UserSettingsPath();
    // The user's file stands before the machine's, and the loops below keep that order for
    // problems and keys.
    const std::vector<SettingsFile> files = {ReadSettingsFile(settings.userSettingsPath),
                                             ReadSettingsFile(MachineSettingsPath(programDir))};
    for (const SettingsFile& f : files) {
        settings.problems.insert(settings.problems.end(), f.problems.begin(), f.problems.end());
        if (!f.unreadable.empty()) settings.unreadable.push_back(f.unreadable);
    }
    // Keys are gathered from both files, whichever of them ends up naming the source.
    u.keys = GatherCatalogueKeys(files, settings.keyProblems);
    FirmwareSource source = ChooseFirmwareSource(cl.server, cl.firmware, files);
    settings.origin = source.origin;
    for (const SettingsFile& f : files) {
        if (f.serverRefusal.empty()) continue;
        // The chosen source is recognised by its origin text, "settings " and the file's path, so
        // that wording has to match what ChooseFirmwareSource gives. Only a refusal in the chosen
        // file becomes serverRefusal; elsewhere it is just a reported problem.
        if (source.origin == "settings " + f.path && !source.server.empty()) {
            settings.serverRefusal =
                f.serverRefusal + " Nothing is fetched from it: correct or remove the line.";
        } else {
            // Passed over for another source (the command line's, a firmware file, the user's
            // file): one more malformed line, said as the others are.
            std::string text = f.serverRefusal;
            if (!text.empty() && text.back() == '.') text.pop_back();
            settings.problems.push_back(text);
        }
    }
    // The demo address is used only if neither the command line nor a settings file named a
    // source.
    if (source.origin.empty() && !demoAddress.empty()) {
        source.server = demoAddress;
        settings.origin = "the demo catalogue";
    }
    if (settings.origin.empty()) settings.origin = "the build's default";
    u.server = source.server;
    // For a file named on the command line no settings file matches, folder stays empty and the
    // path is taken from the current folder.
    if (!source.firmware.empty()) {
        // A settings file names its firmware file from its own folder.
        std::filesystem::path folder;
        for (const SettingsFile& f : files)
            if (source.origin == "settings " + f.path)
                folder = std::filesystem::path(std::u8string(f.path.begin(), f.path.end()))
                             .parent_path();
        u.localFirmware = AbsoluteFrom(source.firmware, folder);
    }
    return u;
}

// Defaulted here, where the sim headers complete the types that rack, bus and device own, as
// deleting them requires.
SimulatedAdapter::SimulatedAdapter() = default;
SimulatedAdapter::SimulatedAdapter(SimulatedAdapter&&) noexcept = default;
SimulatedAdapter& SimulatedAdapter::operator=(SimulatedAdapter&&) noexcept = default;
SimulatedAdapter::~SimulatedAdapter() = default;

HidBus* SimulatedAdapter::hid() const {
    if (rack) return rack.get();
    return bus.get();
}

namespace {

// Applies fault (NAME or NAME@K) to the adapters of sim; false after saying on err what is wrong.
bool ApplySimulatedFault(SimulatedAdapter& sim, const std::string& fault, const std::string& name,
                         std::FILE* err) {
    // Split at the last @: NAME@2 gives the fault NAME and the adapter 2, while a plain NAME is
    // meant for all adapters.
    const size_t at = fault.rfind('@');
    const std::string fname = at == std::string::npos ? fault : fault.substr(0, at);
    std::vector<SimMiraModel*> models;
    if (sim.rack) {
        for (size_t k = 0; k < sim.rack->size(); ++k) models.push_back(&sim.rack->model(k));
    } else {
        models.push_back(&sim.device->model());
    }
    if (at != std::string::npos) {
        const std::string which = fault.substr(at + 1);
        const size_t k = SimulatedAdapterCount(which);
        // K counts from 1. In a rack of three, 3 is the last adapter and both 0 and 4 are refused;
        // without a rack no K is accepted.
        if (!sim.rack || k == 0 || k > models.size()) {
            std::fprintf(err,
                         "%s: --simulate-fault %s: %s names no simulated adapter (NAME@K takes K "
                         "from 1 to N of --simulate=N)\n",
                         name.c_str(), fault.c_str(), which.c_str());
            return false;
        }
        models = {models[k - 1]};
    }
    bool known = true;
    if (sim.rack) {
        // The rack gives each fault to the adapters that come on the port later too.
        const size_t k = SimulatedAdapterCount(at == std::string::npos ? "" : fault.substr(at + 1));
        // A k of 0 selects every adapter, otherwise only index k - 1. ApplyFault stands before &&
        // so that it still runs for the remaining adapters after one has refused the name.
        for (size_t i = 0; i < sim.rack->size(); ++i)
            if (k == 0 || i == k - 1) known = sim.rack->ApplyFault(i, fname) && known;
    } else {
        for (SimMiraModel* m : models) known = m->ApplyFault(fname) && known;
    }
    if (known) return true;
    std::fprintf(err, "%s: unknown --simulate-fault %s; one of:", name.c_str(), fname.c_str());
    for (const std::string& n : SimMiraModel::FaultNames()) std::fprintf(err, " %s", n.c_str());
    std::fputs("\n", err);
    return false;
}

}  // namespace

std::optional<SimulatedAdapter> MakeSimulatedAdapter(const CommandLine& cl, Clock& clock,
                                                     const std::string& name, std::FILE* err) {
    SimulatedAdapter sim;
    // With neither a command nor the station the adapters get a plug-in time of 1500 ms, otherwise
    // 0.
    const uint32_t plugInMs = cl.command.empty() && !cl.station ? 1500 : 0;
    // A value that gives a count builds a rack of that many; otherwise the text goes to a single
    // device. The rack's lambda holds clock by reference, so the clock has to outlive the adapters
    // returned.
    if (const size_t n = SimulatedAdapterCount(cl.simulate)) {
        sim.rack = std::make_unique<SimRack>(
            n, [&clock](size_t) -> Clock& { return clock; }, "loader", plugInMs);
    } else {
        // The device is built on the bus, so the bus comes first. Both live on the heap, and
        // moving sim out does not change their addresses.
        sim.bus = std::make_unique<SimHidBus>(clock);
        sim.device = std::make_unique<SimMiraDevice>(*sim.bus, cl.simulate, plugInMs);
    }
    // Faults are applied in the order given, and the first that fails ends the start with no
    // adapter at all.
    for (const std::string& fault : cl.faults)
        if (!ApplySimulatedFault(sim, fault, name, err)) return std::nullopt;
    return sim;
}

}  // namespace mira
