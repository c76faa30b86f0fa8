#include "app/station_run.h"

namespace mira {

StationFactory WindowStationFactory(const CommandLine& cl, const RunSource& source, Clock& clock,
                                    HidBus& bus, FtpClientFactory* ftp) {
    return [&cl, &source, &clock, &bus, ftp](StationObserver& observer) {
        return MakeStationDriver(StationSetupFor(cl, source, clock, bus, ftp), observer);
    };
}

}  // namespace mira
