// --station: the station without a window, its progress on standard error.
#pragma once

#include <string>

namespace mira {

class Clock;
class FtpClientFactory;
class HidBus;
struct CommandLine;
struct RunSource;

// Runs the station in the working folder (entered and locked) until it is done: --count units
// finished, or a stop request and the units in flight finished. The exit status: 0 when every
// unit passed, 1 otherwise or when the station could not start (said on standard error).
int RunStation(const CommandLine& cl, const std::string& name, const RunSource& source,
               Clock& clock, HidBus& bus, FtpClientFactory* ftp);

}  // namespace mira
