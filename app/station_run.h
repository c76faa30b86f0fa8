// --station: the station without a window, its progress on standard error.
#pragma once

#include <string>

#include "station/station.h"
#include "station/station_page.h"

namespace mira {

class Clock;
class FtpClientFactory;
class HidBus;
class StopRequest;
struct CommandLine;
struct RunSource;

// Runs the station in the working folder (entered and locked) until it is done: --count units
// finished, or a request to stop and the units in flight finished. The exit status: 0 when every
// unit passed, 1 otherwise or when the station could not start (said on standard error).
// record: the system's database client for --record (none: the station refuses an address);
// stop: the run's stop request (the station starts no new unit once it is asked).
int RunStation(const CommandLine& cl, const std::string& name, const RunSource& source,
               Clock& clock, HidBus& bus, FtpClientFactory* ftp, const RecordDatabaseOpener& record,
               const StopRequest& stop);

// The computer's name, for the record's station column ("station" when the system tells none).
std::string HostName();

// The station's setup from the command line and the program's seams (source, clock, bus and ftp
// must outlive the station).
StationSetup StationSetupFor(const CommandLine& cl, const RunSource& source, Clock& clock,
                             HidBus& bus, FtpClientFactory* ftp,
                             const RecordDatabaseOpener& record);

// The window's station page: a station on the same setup as --station's, each time it opens
// (window_station.cpp).
StationFactory WindowStationFactory(const CommandLine& cl, const RunSource& source, Clock& clock,
                                    HidBus& bus, FtpClientFactory* ftp,
                                    RecordDatabaseOpener record);

}  // namespace mira
