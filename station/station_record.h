// The station's record: station.csv in the working folder, one line per unit, for the quality
// engineer's spreadsheet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mira {

// The first line of every new station.csv, exactly: the unit's run, then who the unit is.
inline constexpr const char kStationCsvHeader[] =
    "start,duration_s,port,firmware_version,firmware_sum,reported_sum,outcome,cause,station,"
    "unit_id,serial,adapter_before,mark";
// The first line of a record made before the units had an identity: such a record is continued
// with its own columns (the first kStationOldColumns of a line).
inline constexpr const char kStationCsvOldHeader[] =
    "start,duration_s,port,firmware_version,firmware_sum,reported_sum,outcome,cause";
inline constexpr size_t kStationColumns = 13;
inline constexpr size_t kStationOldColumns = 8;
inline constexpr const char kStationCsvName[] = "station.csv";

// One finished unit.
struct StationUnitRecord {
    std::time_t start = 0;    // when its run began (seconds since 1970, UTC)
    uint64_t startMs = 0;     // the same to the millisecond: with station and port, its key
    int startUtcOffsetS = 0;  // the local time's offset from UTC then (LocalUtcOffset)
    uint64_t durationMs = 0;  // from its start to its outcome
    std::string port;         // the unit's place on the bus (StationUnitPort)
    std::string firmwareVersion;
    uint32_t firmwareSum = 0;    // the checksum of the image written
    bool reportedKnown = false;  // the adapter told its checksum before the run ended
    uint32_t reportedSum = 0;
    bool passed = false;
    // The station was cut off (a power cut, a crash) during the run: nothing is known of it
    // after its start.
    bool interrupted = false;
    std::string cause;  // why it failed, in the words the user saw; empty on a pass

    std::string station;        // --station-name, else the host's name
    std::string unitId;         // scanned, else serial, else "<port>@<start>"
    std::string serial;         // the USB serial number string; empty when it has none
    std::string adapterBefore;  // the adapter's report of itself, when it came in its application
    std::string mark;           // "repeat", "rework" or empty (StationRecord::MarkFor)
};

// The cause of every interrupted line.
inline constexpr const char kInterruptedCause[] =
    "the station stopped during the unit's run (a power cut or a crash): the adapter's firmware "
    "is unknown, update it again";

// "2026-12-15T21:10:03+01:00": the moment t in local time whose offset from UTC is offsetS
// (given in whole minutes, as the text can only say).
std::string IsoLocalTime(std::time_t t, int offsetS);
// The local time's offset from UTC at t, in seconds (3600 for 21:10 local at 20:10 UTC).
int LocalUtcOffset(std::time_t t);

// A CSV field: as it is, or in double quotes with inner quotes doubled when it holds a comma, a
// quote, a carriage return or a line feed.
std::string CsvField(const std::string& text);

// The unit's fields in the header's order, unquoted. Sums print as the rest of the program
// prints them ("0x0749"); an unknown reported sum and a pass's cause are empty; the duration is
// rounded to a tenth of a second, and empty for an interrupted unit (it is not known).
std::vector<std::string> StationCsvColumns(const StationUnitRecord& unit);
// Fields as one line of CSV, without its line feed.
std::string CsvLine(const std::vector<std::string>& fields);
// The unit's line, without its line feed:
// "2026-...,12.3,1-2.3,v2.31,0x0749,0x0749,passed,,line-4,SIM1-1,SIM1-1,,".
std::string StationCsvLine(const StationUnitRecord& unit);

// The rows of CSV text (quoted fields may hold commas, quotes and line feeds; a CR before a line
// feed is dropped). A last line without its line feed is a row too.
std::vector<std::vector<std::string>> ReadCsvRows(const std::string& text);

// station.csv, open for appending for as long as the station runs.
class StationRecord {
  public:
    StationRecord() = default;
    StationRecord(const StationRecord&) = delete;
    StationRecord& operator=(const StationRecord&) = delete;
    ~StationRecord();

    // Opens folder/station.csv (folder in UTF-8). A missing file is made with the header aside and
    // then put in place, so it never exists without its whole header. An existing file is taken
    // only when its first line is the header; any other file is left untouched and the result is
    // false with error saying what to do. An existing file whose last line was cut (a crash, a
    // full disk) gets its line feed first, so the next record starts a line of its own.
    bool Open(const std::string& folder, std::string& error);

    // Appends the unit's line and puts it on the disk, so a power cut later loses none of it.
    // A record with the old header takes the first kStationOldColumns fields only. False with
    // error (the system's words) when it cannot be written.
    bool Append(const StationUnitRecord& unit, std::string& error);
    // The same for a line's fields in the header's order (kStationColumns of them).
    bool AppendColumns(const std::vector<std::string>& fields, std::string& error);

    // The mark a unit's line gets: "repeat" for a pass of a unit_id that passed before,
    // "rework" for a pass of one that only failed before, else empty. Before is every line
    // with a unit_id in the record: those there at Open and those appended since.
    std::string MarkFor(const StationUnitRecord& unit) const;
    // Whether a line of this station, port and start (the start column's text) is in the record.
    bool Holds(const std::string& station, const std::string& port,
               const std::string& startText) const;
    // How many of the port's last lines in a row failed (interrupted lines are passed over).
    size_t FailuresInARow(const std::string& port) const;
    // The record has the old header: the units' identities go only to the journal.
    bool OldColumns() const { return old_; }

    const std::string& Path() const { return path_; }

  private:
    void Learn(const std::vector<std::string>& fields);

    struct Seen {
        bool passed = false, failed = false;
    };
    std::map<std::string, Seen> units_;             // by unit_id
    std::map<std::string, size_t> failuresInARow_;  // by port
    std::set<std::string> lines_;                   // station, port and start of each line
    bool old_ = false;
    std::string path_;
    std::FILE* file_ = nullptr;
    bool cutLine_ =
        false;  // the file may end inside a line: the next record begins with a line feed
};

}  // namespace mira
