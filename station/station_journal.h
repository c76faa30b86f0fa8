// The station's journal beside station.csv: each unit's line as it stood at its start, put on the
// disk before the unit's first packet, and its whole line when it ended. A power cut or a crash
// leaves units that started and never ended: the next start records them as interrupted. Lines
// for a database wait here until they were sent (the journal is then their spool).
//
// One line per event, as CSV: the kind ("started", "ended", "queued": ended and waiting for the
// database, "sent"), the station, the port, the unit's start in milliseconds since 1970 (the
// three are the unit's key), then the unit's kStationColumns fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "station/station_record.h"

namespace mira {

inline constexpr const char kStationJournalName[] = "station.journal";

struct JournalUnit {
    std::string station, port;
    uint64_t startMs = 0;
    std::vector<std::string> fields;  // the unit's line, kStationColumns fields
};

// "line-4\nsim-1\n1797365403123": a unit's key.
std::string JournalKey(const std::string& station, const std::string& port, uint64_t startMs);

class StationJournal {
  public:
    StationJournal() = default;
    StationJournal(const StationJournal&) = delete;
    StationJournal& operator=(const StationJournal&) = delete;
    ~StationJournal();

    // Reads folder/station.journal when there is one, then opens it for appending (made when
    // missing). A last line cut short (the cut itself) is passed over. False with error when it
    // cannot be read or written.
    bool Open(const std::string& folder, std::string& error);

    // The units that started and never ended, in the order they started, with the fields of
    // their line as an interrupted unit (StationCsvColumns of the record with interrupted set).
    std::vector<JournalUnit> Unfinished() const;
    // The lines that ended with a database to reach and were not sent yet, in their order.
    std::vector<JournalUnit> Waiting() const;

    // The unit starts: its interrupted line, on the disk when this returns true.
    bool Started(const StationUnitRecord& unit, std::string& error);
    // The unit ended with these fields; forDatabase: its line waits to be sent.
    bool Ended(const JournalUnit& unit, bool forDatabase, std::string& error);
    // The lines of these keys reached the database: one write, put on the disk once (a mark
    // lost to a power cut only sends its line again, and the database keeps it once). Keys it
    // does not hold are passed over.
    bool Sent(const std::vector<std::string>& keys, std::string& error);
    bool Sent(const std::string& key, std::string& error) {
        return Sent(std::vector<std::string>{key}, error);
    }

    // Writes the journal anew with only what still waits (units unfinished, lines unsent), aside
    // and then renamed into place, so it does not grow without end. False with error when it
    // cannot; the journal is then as it was.
    bool Compact(std::string& error);

    const std::string& Path() const { return path_; }

  private:
    bool Write(const std::string& kind, const JournalUnit& unit, std::string& error) {
        return WriteRows({{kind, &unit}}, error);
    }
    bool WriteRows(const std::vector<std::pair<std::string, const JournalUnit*>>& rows,
                   std::string& error);
    void Take(const std::vector<std::string>& row);

    enum class State { Started, Ended, Queued, Sent };
    struct Entry {
        State state = State::Started;
        JournalUnit unit;
        uint64_t order = 0;
    };
    std::map<std::string, Entry> entries_;  // by key
    uint64_t next_ = 0;
    std::string path_, folder_;
    std::FILE* file_ = nullptr;
    bool cutLine_ = false;
};

}  // namespace mira
