// The program's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/maker.h"
#include "base/editions.h"
#include "firmware/local_ftp.h"  // ServerAddressUsable

namespace mira {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool verbose = false;             // the debugger output goes to standard error
    std::string server;               // --server ADDRESS: host, host:port or file:// folder
    std::string firmware;             // --firmware FILE.hex: in place of the catalogue
    std::string simulate;             // --simulate[=loader|app|N]: "" when not given
    std::vector<std::string> faults;  // --simulate-fault NAME or NAME@K (repeatable)
    uint32_t simulateSpeed = 1;       // --simulate-speed N: the simulated run's time N times faster
    bool station = false;             // --station: update every adapter plugged in, headless
    size_t count = 0;                 // --count N: the station stops after N units; 0: never
    std::string stationName;          // --station-name NAME: the record's station; else the host
    bool scan = false;                // --scan: unit IDs from a barcode scanner on standard input
    size_t keepUnitLogs = 1000;       // --keep-unit-logs N: passed units' logs kept
    std::string record;               // --record ADDRESS: the station's lines in a database too
    size_t holdAfter = 3;             // --hold-after K: a port is held after K failures in a row
    std::vector<std::string> released;  // --release PORT (repeatable)
    bool json = false;  // --json: JSON objects on standard output, the human text on standard error
    std::string workDir;      // --work-dir DIR: the program's working folder
    bool restarted = false;   // --restarted: started by the ZERivo restart
    bool allowOlder = false;  // --allow-older: write an older catalogue version unasked
    bool reinstall = false;   // --reinstall: write the version the adapter already runs
    std::string command;      // --command NAME: one handler without a window
    std::string inspectFile;  // --inspect FILE
    std::string outputFile;   // --output IMAGE.bin (with --inspect)
    // The maker's tools (Linux): --publish FILE.hex with its options, --check-catalogue SOURCE.
    bool publish = false;
    PublishOptions publishing;
    bool checkCatalogue = false;
    CheckOptions checking;
    std::string error;  // what was wrong with the arguments, if anything
    bool operator==(const CommandLine&) const = default;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The most adapters --simulate=N simulates.
inline constexpr size_t kMaxSimulatedAdapters = 64;

// The number of simulated adapters of --simulate=N (1 to kMaxSimulatedAdapters); 0 when
// simulate is no such number.
size_t SimulatedAdapterCount(const std::string& simulate);

// The options that shape a run (server, working folder, simulation, verbosity), for starting the
// same program again with them; workDir is the folder in use (absolute), not the one given.
std::vector<std::string> RuntimeArguments(const CommandLine& cl, const std::string& workDir);

// The text --help prints.
std::string UsageText(const std::string& programName);

}  // namespace mira
