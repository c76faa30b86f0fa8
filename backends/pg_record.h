// The station's record in PostgreSQL (--record postgresql://...), on the system's libpq, which is
// loaded when a station is first given such an address: every other run goes without it.
#pragma once

#include <memory>
#include <string>

#include "station/record_spool.h"

namespace mira {

// How long the database may take: to connect (the address's host looked up, the connection
// made and authenticated), and to answer one statement (the server stops it then too).
struct PostgresBounds {
    int connectMs = 5000;
    int statementMs = 10000;
};

// The table as the station makes it when it is missing: station.csv's columns under its names,
// start to the millisecond, and the key (station, port, start) that takes each line once.
extern const char kStationRecordSchema[];

// A station's record in the database at address ("postgresql://user@host:port/db?..." or
// "postgres://..."); null with error (what to do) when the address is none or libpq is not
// installed. Nothing is connected until the first Put.
std::unique_ptr<RecordDatabase> OpenPostgresRecord(const std::string& address, std::string& error,
                                                   PostgresBounds bounds = {});

// The start column's value: the record's start text with the milliseconds of startMs in it
// ("2026-12-15T21:10:03+01:00" and ...123 make "2026-12-15T21:10:03.123+01:00").
std::string StartToTheMillisecond(const std::string& startText, uint64_t startMs);

}  // namespace mira
