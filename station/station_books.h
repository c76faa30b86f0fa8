// The station's books: station.csv, its journal beside it, and with --record the database that
// gets every line too (the journal holds each line until the database has it). Kept from the
// station's thread only; the database is spoken to on the spool's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "station/record_spool.h"
#include "station/station_journal.h"
#include "station/station_record.h"

namespace mira {

class StationObserver;

// Makes the units' logs' folder when missing and writes to it once: a station that cannot keep
// its units' logs would name logs that do not exist. False with error saying what to do.
bool UnitLogFolderReady(const char* folder, std::string& error);

class StationBooks {
  public:
    // note: a line of the station's own (its log and its observer's note).
    StationBooks(StationObserver& observer, std::function<void(const std::string&)> note)
        : observer_(observer), note_(std::move(note)) {}

    // Opens station.csv and the journal in folder (UTF-8, absolute), and the database at address
    // (none when empty) through open; records the units the last run left interrupted, and hands
    // the database the lines waiting for it. False with error (what to do) when any of it
    // cannot be written or the database cannot even be tried; nothing was started then.
    bool Open(const std::string& folder, const std::string& address,
              const RecordDatabaseOpener& open, RecordSpool::Bounds bounds, std::string& error);

    // The unit starts: its line as an interrupted one is on the disk when this returns true.
    // False: the journal cannot be written (Broken; said), and the unit must not start.
    bool Started(const StationUnitRecord& unit);
    // The unit ended: its mark is set and its line goes to station.csv, the journal and the
    // database. False when its line is not in station.csv (Broken; said).
    bool Ended(StationUnitRecord& unit);

    // The lines the database took are marked in the journal; a change in how the database
    // stands is said. Call on each of the station's ticks.
    void Tick();
    // Nothing waits for the database, or it did not answer its latest try with all of it.
    bool Settled() const;
    // The lines that wait for the database (none without one).
    size_t Waiting() const { return spool_ ? spool_->Now().waiting : 0; }
    // The station is over: what it adds to the tally's line (", 2 not recorded in station.csv",
    // ", 3 lines wait for the database ..."); the spool ends and the journal is written anew.
    std::string Close();

    // station.csv or its journal could not be written: no unit may start.
    bool Broken() const { return !broken_.empty(); }
    const StationRecord& Record() const { return record_; }

  private:
    bool RecordInterrupted(std::string& error);
    void Failed(const std::string& error);
    void Compact();
    std::string WaitingText(const RecordSpool::Standing& s) const;

    StationObserver& observer_;
    std::function<void(const std::string&)> note_;
    StationRecord record_;
    StationJournal journal_;
    std::unique_ptr<RecordSpool> spool_;
    std::string shownAddress_;
    std::string broken_;     // why station.csv or the journal cannot be written
    size_t unrecorded_ = 0;  // units whose line is not in station.csv
    size_t endedSinceCompact_ = 0;
    bool answering_ = true;   // as the database stood at the last tick
    size_t waitingSaid_ = 0;  // the number of waiting lines said last
    std::string standing_;    // the record's standing as told to the observer
};

}  // namespace mira
