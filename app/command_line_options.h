// The program's options as one table: what the parser accepts, where each may be given, and
// the text --help prints for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mira {

struct CommandLine;

// The kinds of run a command line asks for; an option names those that take it.
enum RunMode : uint8_t {
    kWindowRun = 1,   // no --command, --inspect, --station or maker's tool
    kCommandRun = 2,  // --command NAME
    kInspectRun = 4,  // --inspect FILE
    kStationRun = 8,  // --station
    kPublishRun = 16,
    kCheckRun = 32,  // --check-catalogue SOURCE
};
using RunModes = uint8_t;
inline constexpr RunModes kEveryRun = 63;

// How an option takes its value.
enum class OptionValue : uint8_t {
    None,      // a switch: "--verbose" (and "--verbose=x" is an unknown argument)
    Required,  // "--server ADDRESS" or "--server=ADDRESS"
    Optional,  // "--simulate" (bareValue) or "--simulate=VALUE"; never the next argument
};

enum class HelpSection : uint8_t { Options, MakerTools };

struct CommandLineOption {
    const char* name;  // "--server"
    OptionValue value;
    // The runs that take it; when refusedElsewhere, giving it to another run is an error
    // ("--count goes with --station"), else it is ignored there.
    RunModes modes;
    bool refusedElsewhere;
    // Sets the option's field; it may set cl.error for a value it cannot take. nullptr: a row of
    // --help only (a second form of the option above it).
    void (*apply)(CommandLine& cl, const std::string& value);
    // --help's row: the left column and the text beside it (lines split by '\n'). help nullptr:
    // no row of its own, another option's row describes it.
    const char* usage;
    const char* help;
    HelpSection section = HelpSection::Options;
    int indent = 2;              // the row's indent in --help
    const char* bareValue = "";  // an Optional option's value when given bare
};

// Every option, in the order --help lists them.
std::span<const CommandLineOption> CommandLineOptions();

// The option's --help row: its left column, then its text from column 25 (or two spaces after a
// longer column, or on the next line after a very long one), each further line at column 25.
// Empty for an option without a row of its own.
std::string OptionHelpRow(const CommandLineOption& option);

}  // namespace mira
