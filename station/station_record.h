// The station's record: station.csv in the working folder, one line per unit, for the quality
// engineer's spreadsheet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace mira {

// The first line of every station.csv, exactly.
inline constexpr const char kStationCsvHeader[] =
    "start,duration_s,port,firmware_version,firmware_sum,reported_sum,outcome,cause";
inline constexpr const char kStationCsvName[] = "station.csv";

// One finished unit.
struct StationUnitRecord {
    std::time_t start = 0;    // when its run began (seconds since 1970, UTC)
    int startUtcOffsetS = 0;  // the local time's offset from UTC then (LocalUtcOffset)
    uint64_t durationMs = 0;  // from its start to its outcome
    std::string port;         // the unit's place on the bus (StationUnitPort)
    std::string firmwareVersion;
    uint32_t firmwareSum = 0;    // the checksum of the image written
    bool reportedKnown = false;  // the adapter told its checksum before the run ended
    uint32_t reportedSum = 0;
    bool passed = false;
    std::string cause;  // why it failed, in the words the user saw; empty on a pass
};

// "2026-12-15T21:10:03+01:00": the moment t in local time whose offset from UTC is offsetS
// (given in whole minutes, as the text can only say).
std::string IsoLocalTime(std::time_t t, int offsetS);
// The local time's offset from UTC at t, in seconds (3600 for 21:10 local at 20:10 UTC).
int LocalUtcOffset(std::time_t t);

// A CSV field: as it is, or in double quotes with inner quotes doubled when it holds a comma, a
// quote, a carriage return or a line feed.
std::string CsvField(const std::string& text);

// The unit's line, without its line feed: "2026-...,12.3,1-2.3,v2.31,0x0749,0x0749,passed,".
// Sums print as the rest of the program prints them ("0x0749"); an unknown reported sum and a
// pass's cause are empty; the duration is rounded to a tenth of a second.
std::string StationCsvLine(const StationUnitRecord& unit);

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

    // Appends the unit's line and flushes it to the system, so a crash later loses none of it.
    // False with error (the system's words) when it cannot be written.
    bool Append(const StationUnitRecord& unit, std::string& error);

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool cutLine_ =
        false;  // the file may end inside a line: the next record begins with a line feed
};

}  // namespace mira
