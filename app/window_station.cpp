/*
 * Packs the run's dependencies into a factory that, given an observer, builds a station driver set
 * up for the window.
 */
#include <utility>

#include "app/station_run.h"

namespace mira {

StationFactory WindowStationFactory(const CommandLine& cl, const RunSource& source, Clock& clock,
                                    HidBus& bus, FtpClientFactory* ftp,
                                    RecordDatabaseOpener record) {
    // cl, source, clock and bus are captured by reference, so they must outlive the returned
    // factory.
    return [&cl, &source, &clock, &bus, ftp, record](StationObserver& observer) {
        StationSetup setup = StationSetupFor(cl, source, clock, bus, ftp, record);
        setup.scanOnPage = true;  // the operator's scanner types on the page
        setup.logBesideUnits = true;
        return MakeStationDriver(std::move(setup), observer);
    };
}

}  // namespace mira
