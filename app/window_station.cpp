#include <utility>

#include "app/station_run.h"

namespace mira {

StationFactory WindowStationFactory(const CommandLine& cl, const RunSource& source, Clock& clock,
                                    HidBus& bus, FtpClientFactory* ftp) {
    return [&cl, &source, &clock, &bus, ftp](StationObserver& observer) {
        StationSetup setup = StationSetupFor(cl, source, clock, bus, ftp);
        setup.scanOnPage = true;  // the operator's scanner types on the page
        return MakeStationDriver(std::move(setup), observer);
    };
}

}  // namespace mira
