#include "app/station_run.h"

namespace mira {

StationFactory WindowStationFactory(const CommandLine& cl, const RunSource& source, Clock& clock,
                                    HidBus& bus, FtpClientFactory* ftp,
                                    RecordDatabaseOpener record) {
    return [&cl, &source, &clock, &bus, ftp, record](StationObserver& observer) {
        return MakeStationDriver(StationSetupFor(cl, source, clock, bus, ftp, record), observer);
    };
}

}  // namespace mira
