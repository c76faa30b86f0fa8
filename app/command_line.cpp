/*
 * Turns the argument list into a CommandLine, a CommandLine back into arguments, and the option
 * table into the help text. ParseCommandLine first finds which runs the whole line asks for, then
 * looks each argument up in the table with those runs in hand, lets the entry's apply store the
 * value, and checks the combination last. Nothing is thrown: the first error ends the parsing and
 * stays in cl.error, so a caller must look there before it uses the other fields.
 */
#include "app/command_line.h"

#include <bit>
#include <string>
#include <utility>

#include "app/command_line_options.h"
#include "firmware/local_ftp.h"

namespace mira {

size_t SimulatedAdapterCount(const std::string& simulate) {
    // Nine digits keep n below 1,000,000,000, which fits even a 32-bit size_t, so a long number
    // cannot wrap around to a small valid one. "loader" and "app" end in the loop with 0.
    if (simulate.empty() || simulate.size() > 9) return 0;
    size_t n = 0;
    for (char c : simulate) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    // Too many is 0, not the maximum: "64" gives 64, "65" gives 0, and the option is then refused
    // instead of quietly simulating fewer.
    return n <= kMaxSimulatedAdapters ? n : 0;
}

namespace {

// The options that choose the run; each other option says which runs take it.
constexpr struct {
    const char* name;
    RunMode mode;
} kRunOptions[] = {
    {"--command", kCommandRun}, {"--inspect", kInspectRun},       {"--station", kStationRun},
    {"--publish", kPublishRun}, {"--check-catalogue", kCheckRun},
};

bool NamesOption(const std::string& arg, const char* name) {
    const size_t n = std::char_traits<char>::length(name);
    // The name must end the argument or be followed by '='; otherwise "--simulate-speed" would
    // pass for "--simulate".
    return arg.compare(0, n, name) == 0 && (arg.size() == n || arg[n] == '=');
}

// The runs args ask for: those of the run options given, else the window.
RunModes RunsAskedFor(const std::vector<std::string>& args) {
    RunModes modes = 0;
    // Values are scanned along with options. That does no harm, because ParseCommandLine refuses a
    // separate value starting with "--", and a joined one such as "--server=--publish" begins with
    // its own option's name.
    for (const std::string& a : args)
        for (const auto& r : kRunOptions)
            if (NamesOption(a, r.name)) modes |= r.mode;
    return modes ? modes : RunModes{kWindowRun};
}

// The option arg names ("--server" or "--server=..."). Of two by one name, the one for fewer
// runs, when the runs asked for take it: with --publish, --version names the version published.
// nullptr when there is none.
const CommandLineOption* FindOption(const std::string& arg, RunModes runs) {
    const CommandLineOption* found = nullptr;
    for (const CommandLineOption& o : CommandLineOptions()) {
        // An entry without apply exists for its help row alone and must not be picked here.
        if (!o.apply || !NamesOption(arg, o.name)) continue;
        const auto fit = [runs](const CommandLineOption& c) {
            // Pairs compare their first members first, so taking a run asked for outweighs the
            // number of runs. The count is negated so that the entry for fewer runs is the greater
            // one when both take the run.
            return std::pair((c.modes & runs) != 0, -std::popcount(c.modes));
        };
        // The strict comparison keeps the earlier table entry on a tie.
        if (!found || fit(o) > fit(*found)) found = &o;
    }
    return found;
}

// "--count goes with --station", "--json goes with --station or --check-catalogue".
std::string GoesWith(const CommandLineOption& o) {
    std::vector<std::string> with;
    // The window has no option of its own in kRunOptions, so it is not named even when o.modes
    // includes it.
    for (const auto& r : kRunOptions)
        if (o.modes & r.mode) with.push_back(r.name);
    std::string text = std::string(o.name) + " goes with ";
    // The last of several names gets " or ", those between get ", ": three names read "A, B or C",
    // one stands alone.
    for (size_t i = 0; i < with.size(); ++i)
        text += (i == 0 ? "" : i + 1 == with.size() ? " or " : ", ") + with[i];
    return text;
}

// The checks of the whole line, once each option has been read; empty when it holds together.
std::string LineError(const CommandLine& cl) {
    if (cl.publish && cl.checkCatalogue)
        return "--publish and --check-catalogue do not go together: --publish checks the "
               "catalogue it wrote";
    // This can be checked only after the whole line is read, since --catalogue and --version may
    // come before or after --publish.
    if (cl.publish && (cl.publishing.catalogue.empty() || cl.publishing.version.empty()))
        return "--publish FILE.hex needs --catalogue DIR and --version VERSION";
    if (cl.publish && cl.publishing.hexFile.empty()) return "--publish needs a firmware file";
    if (cl.checkCatalogue && cl.checking.source.empty())
        return "--check-catalogue needs a folder or a server address";
    if (!cl.server.empty() && !ServerAddressUsable(cl.server))
        return "--server " + ServerAddressRefusal(cl.server);
    if (!cl.firmware.empty() && !cl.server.empty())
        return "--firmware and --server do not go together: the firmware comes from the file "
               "or from the server";
    if (cl.station && !cl.command.empty())
        return "--station and --command do not go together: the station runs no command";
    // The window's own timers keep real time: only a headless run may hurry.
    if (cl.simulateSpeed != 1 && (cl.simulate.empty() || (cl.command.empty() && !cl.station)))
        return "--simulate-speed goes with --simulate and --command or --station (the window "
               "runs on real time)";
    // "loader" and "app" count as 0 here and "--simulate=1" as 1, so just the numbers from 2 up
    // are refused.
    if (!cl.command.empty() && SimulatedAdapterCount(cl.simulate) > 1)
        return "--command talks to one adapter: use --simulate=loader or --simulate=app";
    return {};
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    // The runs must be known before the first lookup: in "--version 1.2 --publish F.hex" the
    // meaning of --version depends on an option further on.
    const RunModes runs = RunsAskedFor(args);
    std::string refused;  // the first option given to a run that does not take it
    for (size_t i = 0; i < args.size() && cl.error.empty(); ++i) {
        const std::string& a = args[i];
        const CommandLineOption* o = FindOption(a, runs);
        // FindOption has matched the name, so anything longer than the name goes on with '='.
        // "--server=" counts as joined too and gives an empty value.
        const bool joined = o && a.size() > std::char_traits<char>::length(o->name);
        if (!o || (joined && o->value == OptionValue::None)) {
            cl.error = "unknown argument: " + a;
            break;
        }
        std::string value;
        if (joined) {
            value = a.substr(std::char_traits<char>::length(o->name) + 1);
        } else if (o->value == OptionValue::Optional) {
            // An Optional option does not take the next argument: in "--simulate app" the value is
            // bareValue, and "app" is then refused as an unknown argument.
            value = o->bareValue;
        } else if (o->value == OptionValue::Required) {
            if (i + 1 >= args.size()) {
                cl.error = a + " needs a value";
                break;
            }
            // "--command --work-dir X": the value was left out, and the next option is no name.
            if (args[i + 1].rfind("--", 0) == 0) {
                cl.error = a + " needs a value, not the option " + args[i + 1] + " (write " + a +
                           "=VALUE for a value that starts with --)";
                break;
            }
            value = args[++i];
        }
        o->apply(cl, value);
        // The refusal waits until the loop ends, so that a malformed argument later in the line is
        // reported before it. The option has been applied by then, but cl.error tells the caller
        // not to run.
        if (refused.empty() && o->refusedElsewhere && !(o->modes & runs)) refused = GoesWith(*o);
    }
    if (cl.error.empty()) cl.error = refused;
    if (cl.error.empty()) cl.error = LineError(cl);
    return cl;
}

std::vector<std::string> RuntimeArguments(const CommandLine& cl, const std::string& workDir) {
    std::vector<std::string> args;
    if (cl.verbose) args.push_back("--verbose");
    if (!cl.server.empty()) args.insert(args.end(), {"--server", cl.server});
    if (cl.allowOlder) args.push_back("--allow-older");
    if (cl.reinstall) args.push_back("--reinstall");
    if (!cl.firmware.empty()) args.insert(args.end(), {"--firmware", cl.firmware});
    if (!workDir.empty()) args.insert(args.end(), {"--work-dir", workDir});
    // Joined with '=' because the parser gives an Optional option its value in no other way.
    if (!cl.simulate.empty()) args.push_back("--simulate=" + cl.simulate);
    for (const std::string& f : cl.faults) args.insert(args.end(), {"--simulate-fault", f});
    return args;
}

namespace {

#ifdef _WIN32
// A window program returns to the prompt at once: cmd neither waits nor sees its exit code.
constexpr const char* kWhichProgram =
    "\nmira-updater.exe is the window program. At a command prompt or in a batch file use\n"
    "mira-updater-cli.exe beside it for --command, --inspect and --help: the prompt waits\n"
    "for it and %ERRORLEVEL% is its exit code.\n";
#else
// Empty instead of absent, so that UsageText can append it on each platform.
constexpr const char* kWhichProgram = "";
#endif

std::string HelpRows(HelpSection section) {
    std::string rows;
    // Rows keep the table's order; an entry without help adds nothing.
    for (const CommandLineOption& o : CommandLineOptions())
        if (o.section == section) rows += OptionHelpRow(o);
    return rows;
}

}  // namespace

std::string UsageText(const std::string& programName) {
    // The platform's lines below sit inside one run of adjacent string literals. Both branches
    // must stay plain literals, with no + between them, or the expression breaks on one platform.
    return "Usage: " + programName +
           " [OPTIONS]\n"
           "Updates the firmware of a MIRA USB game-controller adapter.\n"
           "Hold the adapter's button while plugging it in, then press START.\n\n"
           "Options:\n" +
           HelpRows(HelpSection::Options) + "\nThe maker's tools (Linux only):\n" +
           HelpRows(HelpSection::MakerTools) +
           "\n"
           "Without --server or --firmware the firmware source comes from a settings file\n"
#if defined(_WIN32)
           "(server=ADDRESS or firmware=FILE.hex lines): "
           "%APPDATA%\\mira-updater\\mira-updater.ini,\n"
           "else mira-updater.ini beside the program (the installer's), else the build's\n"
           "default. The window's \"Firmware server...\" saves the first of them.\n"
#else
           "(server=ADDRESS or firmware=FILE.hex lines): $XDG_CONFIG_HOME/mira-updater/\n"
           "mira-updater.conf (~/.config/...), else /etc/mira-updater.conf, else the build's\n"
           "default. The window's \"Firmware server...\" saves the first of them.\n"
#endif
           "catalogue-key=KEY.pem lines (repeatable) name the maker's public keys: the\n"
           "catalogue's files must then be signed by one of them (FILE.sig beside each).\n"
           "In the window, Ctrl+Shift+E shows or hides the engineering panel.\n"
           "The trace log log.htm (with the two before it, log-1.htm and log-2.htm) and the\n"
           "temporary downloads go to the working folder; one updater runs per folder.\n" +
           kWhichProgram;
}

}  // namespace mira
