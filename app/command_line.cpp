#include "app/command_line.h"

#include <cctype>
#include <string>

#include "firmware/local_ftp.h"

namespace mira {

namespace {

// --simulate-speed's bound: a sleep lasts at least a real millisecond, so that the protocol's
// shortest waits (1 and 5 ms) would hurry no more beyond it.
constexpr size_t kMaxSimulateSpeed = 100;

// A whole number of things from 1 (at most 9 digits); 0 when text is none.
size_t WholeCount(const std::string& text) {
    if (text.empty() || text.size() > 9) return 0;
    size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

}  // namespace

size_t SimulatedAdapterCount(const std::string& simulate) {
    const size_t n = WholeCount(simulate);
    return n <= 16 ? n : 0;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    auto value = [&](size_t& i, const std::string& name) -> std::string {
        if (i + 1 >= args.size()) {
            cl.error = name + " needs a value";
            return {};
        }
        // "--command --work-dir X": the value was left out, and the next option is no name.
        if (args[i + 1].rfind("--", 0) == 0) {
            cl.error = name + " needs a value, not the option " + args[i + 1] + " (write " + name +
                       "=VALUE for a value that starts with --)";
            return {};
        }
        return args[++i];
    };
    // With --publish, --version names the version published, not the program's.
    bool publishing = false;
    for (const std::string& a : args) publishing = publishing || a == "--publish";
    std::vector<std::string> makerOptions;  // those that go with --publish or --check-catalogue
    for (size_t i = 0; i < args.size() && cl.error.empty(); ++i) {
        const std::string& a = args[i];
        if (a == "--publish" || a == "--catalogue" || a == "--index" || a == "--sign" ||
            a == "--valid-days" || a == "--lowest" || a == "--revoke") {
            const std::string v = value(i, a);
            makerOptions.push_back(a);
            if (a == "--publish") {
                cl.publish = true;
                cl.publishing.hexFile = v;
            } else if (a == "--catalogue") {
                cl.publishing.catalogue = v;
            } else if (a == "--index") {
                cl.publishing.index = v;
            } else if (a == "--sign") {
                cl.publishing.signKey = v;
            } else if (a == "--valid-days") {
                const size_t days = WholeCount(v);
                cl.publishing.validDays = static_cast<int>(days <= 3650 ? days : 0);
                if (cl.error.empty() && *cl.publishing.validDays == 0)
                    cl.error = "--valid-days takes a number of days from 1 to 3650, not " + v;
            } else if (a == "--lowest") {
                cl.publishing.lowest = v;
            } else {
                cl.publishing.revoke.push_back(v);
            }
            continue;
        }
        if (a == "--check-catalogue" || a == "--key") {
            const std::string v = value(i, a);
            if (a == "--key") {
                makerOptions.push_back(a);
                cl.checking.keys.push_back(v);
            } else {
                cl.checkCatalogue = true;
                cl.checking.source = v;
            }
            continue;
        }
        if (a == "--json") {
            cl.json = true;  // the station's objects, or the catalogue check's
            cl.checking.json = true;
            continue;
        }
        if (a == "--version" && publishing) {
            cl.publishing.version = value(i, a);
            continue;
        }
        if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else if (a == "--verbose") {
            cl.verbose = true;
        } else if (a == "--server") {
            cl.server = value(i, a);
        } else if (a.rfind("--server=", 0) == 0) {
            cl.server = a.substr(9);
        } else if (a == "--firmware") {
            cl.firmware = value(i, a);
        } else if (a.rfind("--firmware=", 0) == 0) {
            cl.firmware = a.substr(11);
        } else if (a == "--work-dir") {
            cl.workDir = value(i, a);
            if (cl.error.empty() && cl.workDir.empty()) cl.error = "--work-dir needs a folder";
        } else if (a.rfind("--work-dir=", 0) == 0) {
            cl.workDir = a.substr(11);
            if (cl.workDir.empty()) cl.error = "--work-dir needs a folder";
        } else if (a == "--allow-older") {
            cl.allowOlder = true;
        } else if (a == "--reinstall") {
            cl.reinstall = true;
        } else if (a == "--restarted") {
            cl.restarted = true;
        } else if (a == "--simulate") {
            cl.simulate = "loader";
        } else if (a.rfind("--simulate=", 0) == 0) {
            cl.simulate = a.substr(11);
            if (cl.simulate != "loader" && cl.simulate != "app" &&
                SimulatedAdapterCount(cl.simulate) == 0)
                cl.error =
                    "--simulate takes loader, app or a number of adapters from 1 to 16, not " +
                    cl.simulate;
        } else if (a == "--simulate-fault") {
            cl.faults.push_back(value(i, a));
        } else if (a.rfind("--simulate-fault=", 0) == 0) {
            cl.faults.push_back(a.substr(17));
        } else if (a == "--simulate-speed" || a.rfind("--simulate-speed=", 0) == 0) {
            const std::string text = a == "--simulate-speed" ? value(i, a) : a.substr(17);
            const size_t speed = WholeCount(text);
            cl.simulateSpeed = static_cast<uint32_t>(speed);
            if (cl.error.empty() && (speed == 0 || speed > kMaxSimulateSpeed))
                cl.error = "--simulate-speed takes a whole number from 1 to " +
                           std::to_string(kMaxSimulateSpeed) + ", not " + text;
        } else if (a == "--station") {
            cl.station = true;
        } else if (a == "--count" || a.rfind("--count=", 0) == 0) {
            const std::string text = a == "--count" ? value(i, a) : a.substr(8);
            cl.count = WholeCount(text);
            if (cl.error.empty() && cl.count == 0)
                cl.error = "--count takes a number of units from 1 up, not " + text;
        } else if (a == "--station-name" || a.rfind("--station-name=", 0) == 0) {
            cl.stationName = a == "--station-name" ? value(i, a) : a.substr(15);
            if (cl.error.empty() && cl.stationName.empty())
                cl.error = "--station-name needs a name (the record's station column)";
        } else if (a == "--keep-unit-logs" || a.rfind("--keep-unit-logs=", 0) == 0) {
            const std::string text = a == "--keep-unit-logs" ? value(i, a) : a.substr(17);
            cl.keepUnitLogs = WholeCount(text);
            if (cl.error.empty() && cl.keepUnitLogs == 0 && text != "0")
                cl.error =
                    "--keep-unit-logs takes a number of passed units' logs from 0 up, not " + text;
        } else if (a == "--hold-after" || a.rfind("--hold-after=", 0) == 0) {
            const std::string text = a == "--hold-after" ? value(i, a) : a.substr(13);
            cl.holdAfter = WholeCount(text);
            if (cl.error.empty() && cl.holdAfter == 0)
                cl.error = "--hold-after takes a number of failed units from 1 up, not " + text;
        } else if (a == "--release" || a.rfind("--release=", 0) == 0) {
            cl.released.push_back(a == "--release" ? value(i, a) : a.substr(10));
            if (cl.error.empty() && cl.released.back().empty())
                cl.error = "--release needs a port (as station.csv names it)";
        } else if (a == "--scan") {
            cl.scan = true;
        } else if (a == "--command") {
            cl.command = value(i, a);
        } else if (a.rfind("--command=", 0) == 0) {
            cl.command = a.substr(10);
        } else if (a == "--inspect") {
            cl.inspectFile = value(i, a);
        } else if (a.rfind("--inspect=", 0) == 0) {
            cl.inspectFile = a.substr(10);
        } else if (a == "--output") {
            cl.outputFile = value(i, a);
        } else if (a.rfind("--output=", 0) == 0) {
            cl.outputFile = a.substr(9);
        } else {
            cl.error = "unknown argument: " + a;
        }
    }
    if (cl.error.empty()) {
        for (const std::string& o : makerOptions) {
            const bool withPublish = o != "--key" && o != "--json";
            if (withPublish ? !cl.publish : !cl.checkCatalogue)
                cl.error = o + " goes with " + (withPublish ? "--publish" : "--check-catalogue");
        }
    }
    if (cl.error.empty() && cl.publish && cl.checkCatalogue)
        cl.error =
            "--publish and --check-catalogue do not go together: --publish checks the "
            "catalogue it wrote";
    if (cl.error.empty() && cl.publish &&
        (cl.publishing.catalogue.empty() || cl.publishing.version.empty()))
        cl.error = "--publish FILE.hex needs --catalogue DIR and --version VERSION";
    if (cl.error.empty() && cl.publish && cl.publishing.hexFile.empty())
        cl.error = "--publish needs a firmware file";
    if (cl.error.empty() && cl.checkCatalogue && cl.checking.source.empty())
        cl.error = "--check-catalogue needs a folder or a server address";
    if (cl.error.empty() && !cl.server.empty() && !ServerAddressUsable(cl.server))
        cl.error = "--server " + ServerAddressRefusal(cl.server);
    if (cl.error.empty() && !cl.firmware.empty() && !cl.server.empty())
        cl.error =
            "--firmware and --server do not go together: the firmware comes from the file "
            "or from the server";
    if (cl.error.empty() && cl.count && !cl.station) cl.error = "--count goes with --station";
    if (cl.error.empty() && cl.json && !cl.station && !cl.checkCatalogue)
        cl.error = "--json goes with --station or --check-catalogue";

    if (cl.error.empty() && cl.station && !cl.command.empty())
        cl.error = "--station and --command do not go together: the station runs no command";
    // The window's own timers keep real time: only a headless run may hurry.
    if (cl.error.empty() && cl.simulateSpeed != 1 &&
        (cl.simulate.empty() || (cl.command.empty() && !cl.station)))
        cl.error =
            "--simulate-speed goes with --simulate and --command or --station (the window runs "
            "on real time)";
    if (cl.error.empty() && !cl.command.empty() && SimulatedAdapterCount(cl.simulate) > 1)
        cl.error = "--command talks to one adapter: use --simulate=loader or --simulate=app";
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
    if (!cl.simulate.empty()) args.push_back("--simulate=" + cl.simulate);
    for (const std::string& f : cl.faults) args.insert(args.end(), {"--simulate-fault", f});
    return args;
}

namespace {

#ifdef _WIN32
constexpr const char* kWorkDirDefault =
    "                         %MIRA_WORK_DIR%, else %LOCALAPPDATA%\\mira-updater;\n"
    "                         --work-dir . for the current folder\n";
// A window program returns to the prompt at once: cmd neither waits nor sees its exit code.
constexpr const char* kWhichProgram =
    "\nmira-updater.exe is the window program. At a command prompt or in a batch file use\n"
    "mira-updater-cli.exe beside it for --command, --inspect and --help: the prompt waits\n"
    "for it and %ERRORLEVEL% is its exit code.\n";
#else
constexpr const char* kWorkDirDefault =
    "                         $MIRA_WORK_DIR, else $XDG_DATA_HOME/mira-updater\n"
    "                         (~/.local/share/mira-updater); --work-dir . for the\n"
    "                         current folder\n";
constexpr const char* kWhichProgram = "";
#endif

}  // namespace

std::string UsageText(const std::string& programName) {
    return "Usage: " + programName +
           " [OPTIONS]\n"
           "Updates the firmware of a MIRA USB game-controller adapter.\n"
           "Hold the adapter's button while plugging it in, then press START.\n\n"
           "Options:\n"
           "  --help                 print this text and exit\n"
           "  --version              print the version and exit\n"
           "  --verbose              copy the trace (log.htm) to standard error\n"
           "  --server ADDRESS       firmware server: host, host:port, [IPv6]:port,\n"
           "                         ftp://host[:port][/folder] or file:///folder\n"
           "  --firmware FILE.hex    write this Intel HEX file instead of the server's firmware\n"
           "                         (offline; its own 16-bit sum is the expected checksum)\n"
           "  --allow-older          write the server's firmware even when its version is older\n"
           "                         than the last one this updater wrote (the window asks)\n"
           "  --reinstall            with --command update-all: write the firmware even when\n"
           "                         the adapter already runs that version (an older one\n"
           "                         still needs --allow-older)\n"
           "  --work-dir DIR         the working folder (log.htm, downloads); else\n" +
           kWorkDirDefault +
           "  --restarted            wait up to 10 s for the instance that started this one to\n"
           "                         leave the working folder (the ZERivo restart passes it)\n"
           "  --simulate[=loader|app]  use the built-in simulated adapter (in its loader, or\n"
           "                         running its application)\n"
           "  --simulate=N           N simulated adapters (1 to 16) in their loaders, each on\n"
           "                         a port of its own (sim-1 ... sim-N)\n"
           "  --simulate-fault NAME  inject a fault into the simulated adapters\n"
           "                         (--simulate-fault help lists them); NAME@K: into the\n"
           "                         K-th of --simulate=N only\n"
           "  --simulate-speed N     with --simulate and --command or --station: the\n"
           "                         simulated run's time goes N times as fast (1 to 100);\n"
           "                         every wait and every duration reported is of that time\n"
           "  --station              update every adapter plugged in, several at once, with\n"
           "                         nobody clicking; a line per unit in station.csv, each\n"
           "                         unit's log in station/; Ctrl+C starts no new unit and\n"
           "                         lets the ones in flight finish\n"
           "  --count N              with --station: stop after N units (exit 0 when all\n"
           "                         passed, 1 otherwise)\n"
           "  --station-name NAME    the station column of station.csv, for --station and\n"
           "                         the window's station page (default: this computer's name)\n"
           "  --scan                 with --station: each line on standard input (a barcode\n"
           "                         scanner's) is the ID of the next unit that appears;\n"
           "                         PORT=ID binds an ID to the next unit on PORT\n"
           "  --hold-after K         hold a port whose last K units failed (default 3): no\n"
           "                         unit starts on it until it is released\n"
           "  --release PORT         release a held port as the station starts (a line\n"
           "                         \"release PORT\" on standard input releases one later)\n"
           "  --json                 with --station: one JSON object per line on standard\n"
           "                         output (each has \"event\"), the human text on standard\n"
           "                         error\n"
           "  --keep-unit-logs N     keep the logs (station/) of the last N passed units\n"
           "                         (default 1000); every failed unit's log stays\n"
           "  --command NAME         run one engineering command without a window\n"
           "                         (--command list lists them)\n"
           "  --inspect FILE         read an Intel HEX file as the loader path does; print the\n"
           "                         image length and its 16-bit sum (--output IMAGE.bin: also\n"
           "                         write the flat image); exits 1, listing each difference,\n"
           "                         when a strict reading by address differs or the file is\n"
           "                         damaged\n\n"
           "The maker's tools (Linux only):\n"
           "  --publish FILE.hex --catalogue DIR --version VERSION\n"
           "                         copy FILE into the catalogue folder DIR and write this\n"
           "                         product's line (with the sum the loader will report) in\n"
           "                         DIR/quarnhex/upg.txt (the server's folder); then check\n"
           "                         the catalogue\n"
           "    --index NAME         upg.txt (default), bad.txt, bad2.txt or newid.txt\n"
           "    --sign KEY.pem       sign the index, the firmware and the statement beside the\n"
           "                         index (NAME.meta: issued, valid until, lowest version,\n"
           "                         files' SHA-256, revoked keys); each FILE.sig as\n"
           "                         openssl dgst -sha256 -sign makes it\n"
           "    --valid-days N       the statement holds N days (default 90)\n"
           "    --lowest VERSION     no owner's updater writes a version below it (default: the\n"
           "                         statement's before)\n"
           "    --revoke OLD-PUB.pem a key no longer trusted (repeatable; kept from before)\n"
           "  --check-catalogue SOURCE  read every edition's index from SOURCE (a folder,\n"
           "                         file:///folder or a server address) as the updater does,\n"
           "                         with --key PUB.pem (repeatable) checking signatures and\n"
           "                         statements; print a table (--json: JSON); exit 0 only\n"
           "                         when every present index gives owners START\n\n"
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
