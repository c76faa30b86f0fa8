// The program's command line.
#pragma once

#include <string>
#include <vector>

namespace mira {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool verbose = false;             // the debugger output goes to standard error
    std::string server;               // --server ADDRESS: host, host:port or file:// folder
    std::string simulate;             // --simulate[=loader|app]: "" when not given
    std::vector<std::string> faults;  // --simulate-fault NAME (repeatable)
    std::string command;              // --command NAME: one handler without a window
    std::string inspectFile;          // --inspect FILE
    std::string outputFile;           // --output IMAGE.bin (with --inspect)
    std::string error;                // what was wrong with the arguments, if anything
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints.
std::string UsageText(const std::string& programName);

inline constexpr const char* kProgramVersion = "0.1.0";

}  // namespace mira
