// The station: every adapter that appears on the bus is updated on a run of its own, on a thread
// of its own, at the same time as the others, and each finished unit gets a line in station.csv.
// Nobody clicks: a unit starts when it is plugged in and is not taken again until it has been
// unplugged.
//
// The station is driven from one thread (the program's main thread: the headless loop, or the
// window's timer) by Tick; the units' runs report to it through a queue, and the observer hears
// of them only inside Tick, on that thread, so a window may paint from its calls directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/record_spool.h"
#include "station/station_schedule.h"

namespace mira {

class Clock;
class FtpClientFactory;
class HidBus;
class Wizard;

// What the station tells the person watching it. Called only from inside Station::Tick (and
// Start), on the thread that calls it.
class StationObserver {
  public:
    virtual ~StationObserver() = default;
    // The adapter on port is at stage ("Writing firmware", the words without a percentage), and
    // percent of it (0 to 100; negative for a stage that has none).
    virtual void UnitStage(const std::string& port, const std::string& stage, int percent) = 0;
    // The unit on port is over: text is "passed in 12.3 s" or "failed: <cause>".
    virtual void UnitFinished(const std::string& port, bool passed, const std::string& text) = 0;
    // A line of the station's own: the firmware in hand, an index fetched again, the tally.
    virtual void StationNote(const std::string& text) = 0;
    // A unit appeared on port and starts, known as unitId.
    virtual void UnitStarted(const std::string& port, const std::string& unitId) {
        (void)port, (void)unitId;
    }
    // The port is held (text says why) or was released (text: "Released"). By default a stage
    // of the port's row, as the terminal shows it.
    virtual void PortHeld(const std::string& port, bool held, const std::string& text) {
        (void)held;
        UnitStage(port, text, -1);
    }
    // A unit's line went to the record: its kStationColumns fields in the header's order (a
    // finished unit, or one the last run left interrupted).
    virtual void UnitRecorded(const std::vector<std::string>& fields) { (void)fields; }
    // How the record stands, each time that changes: one line that holds until the next call
    // ("station.csv cannot be written: ...", "3 lines wait for the database ..."); trouble: the
    // station cannot keep its record and ends with exit 1. Empty text: all is written.
    virtual void RecordStatus(const std::string& text, bool trouble) { (void)text, (void)trouble; }
};

// What the program gives a station: where the firmware comes from and the machine's seams. The
// working folder is the process's (entered and locked before).
struct StationSetup {
    Clock* clock = nullptr;
    // The whole bus. Listings come from the station's thread, opens and I/O from the units'
    // threads: the bus given here must allow that (the station serialises its own listings).
    HidBus* bus = nullptr;
    FtpClientFactory* ftp = nullptr;  // the catalogue's downloads (none: only --firmware)
    std::string firmwareFile;         // --firmware FILE.hex (UTF-8, absolute); empty: catalogue
    std::string serverAddress;        // the catalogue's server
    // The program's source of the firmware (its RunSource's ApplyTo: the server, a --firmware
    // file, the maker's keys, the settings' problems); when set, it is used in place of the two
    // fields above.
    std::function<void(Wizard& run)> applySource;
    // The clock a unit's run waits on, given its port; empty: clock. (Simulated adapters on
    // virtual time each have their own.)
    std::function<Clock&(const std::string& port)> unitClock;
    size_t count = 0;         // --count N: stop after N units; 0: until stopped
    std::string stationName;  // the record's station column (--station-name, else the host's)
    // --scan: a line given to Input that is no command is a unit's ID, for the next unit that
    // appears.
    bool scan = false;
    // The window's page: a line the operator types there is a scanned ID too, with or without
    // --scan; a unit that got none is noted only once a line has been scanned.
    bool scanOnPage = false;
    // The window's page: the window's own run holds log.htm open (moving it aside would leave
    // that run writing into log-1.htm, and on Windows an open file cannot move), so the station's
    // log is a file of its own in the units' folder, station/page-TIME.htm, named on the page.
    bool logBesideUnits = false;
    // --keep-unit-logs N: the logs of the last N passed units stay (every failed unit's too).
    size_t keepUnitLogs = 1000;
    // --hold-after K: a port whose last K units failed is held: no unit starts on it until it is
    // released (Release, a line "release PORT"). At least 1.
    size_t holdAfter = 3;
    std::vector<std::string> released;  // --release PORT: ports released as the station starts
    // Called on the station's thread when the unit on port has finished and is recorded (the
    // simulated adapters leave and come back as the next unit).
    std::function<void(const std::string& port)> unitFinished;
    bool allowOlder = false;  // --allow-older
    // --record ADDRESS: every line of the record goes to this database too, through the journal,
    // which holds each line until the database has it. Empty: station.csv and the journal only.
    std::string recordAddress;
    RecordDatabaseOpener openRecord;  // the system's client; none: a station with an address
                                      // refuses to start
    RecordSpool::Bounds spoolBounds;
};

class Station {
  public:
    Station(StationSetup setup, StationObserver& observer);
    ~Station();  // waits for the units in flight
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Opens station.csv, its journal, the units' logs' folder (station/, made when missing) and
    // the summary log, and fetches and checks the firmware. False with error (what is wrong and
    // what to do) when the station cannot start, also when any of them cannot be written.
    bool Start(std::string& error);

    // One step: drains the units' reports to the observer, records finished units, fetches the
    // index again when due, and starts the adapters that appeared. Call every 100-300 ms.
    void Tick();

    // A line the operator typed or scanned (standard input, the page): "release PORT" releases a
    // held port; "PORT=ID" binds ID to the
    // next unit on PORT; with scan, any other line is the ID of the next unit that appears.
    // Without scan such a line is refused with a note.
    void Input(const std::string& line);

    // The operator clears a held port: units start on it again, and it is held again only after
    // K more failures in a row. Its failures stay in the record.
    void Release(const std::string& port);
    // Whether port is held now.
    bool Held(const std::string& port) const;

    // Ctrl+C, or the window's Stop: no new unit starts; the ones in flight finish.
    void RequestStop();
    // Every unit has finished and no more will start (the count is reached, or stopped), and the
    // database (--record) has every line, or its latest try failed: what it lacks stays in the
    // journal for the next start.
    bool Done() const;
    const StationTally& Tally() const;
    // 0 when every finished unit passed and its line was written; 1 otherwise. When the record or
    // its journal cannot be written the station takes no new unit (as if stopped), and its exit
    // code is 1.
    int ExitCode() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mira
