// The station's record in a database beside station.csv (one table for every station of a line),
// and the spool that sends the record's lines to it. The station's journal holds each line until
// the database has it; the spool works on a thread of its own, so that neither the station's
// thread (the window's) nor a unit's ever waits on the database.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/station_journal.h"

namespace mira {

// The table every station writes to: the columns of station.csv under the same names, start to
// the millisecond; station, port and start are its key.
inline constexpr const char kStationRecordTable[] = "station_record";

class RecordDatabase {
  public:
    virtual ~RecordDatabase() = default;
    // Puts lines into the table, each once: a line whose key is there already counts as put.
    // Returns how many of lines, from the first, the database holds now; fewer than all with
    // error saying why (it does not answer, it refuses). Every wait is bounded (connecting,
    // each statement). Called from one thread at a time.
    virtual size_t Put(const std::vector<JournalUnit>& lines, std::string& error) = 0;
};

// Opens the database at address (--record); null with error (what to do) when it cannot even be
// tried: no client library, an address it cannot read. Connecting is left to the first Put.
using RecordDatabaseOpener =
    std::function<std::unique_ptr<RecordDatabase>(const std::string& address, std::string& error)>;

// The address as it may be shown in a log or on a page: a password in it is replaced by "***"
// ("postgresql://line:***@db/factory", "...?password=***&sslmode=require").
std::string ShownAddress(const std::string& address);
// text (a client's message) with each password address holds replaced by "***".
std::string HideSecrets(std::string text, const std::string& address);

class RecordSpool {
  public:
    struct Bounds {
        // After a failed try the next waits this long, doubled after each further failure up to
        // retryMaxMs.
        uint64_t retryFirstMs = 250;
        uint64_t retryMaxMs = 2000;
        size_t batch = 200;  // lines per Put
    };
    struct Standing {
        size_t waiting = 0;     // lines not yet in the database
        bool answering = true;  // the last try put what it sent (true before any try)
        std::string error;      // why the last try failed
        size_t tried = 0;       // tries so far
        size_t put = 0;         // lines put so far
    };

    RecordSpool(std::unique_ptr<RecordDatabase> database, Bounds bounds);
    explicit RecordSpool(std::unique_ptr<RecordDatabase> database)
        : RecordSpool(std::move(database), Bounds{}) {}
    ~RecordSpool();  // Stop
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    // A line to send, after the ones added before. Never waits on the database.
    void Add(const JournalUnit& line);
    // The keys (JournalKey) of the lines put since the last call, in their order.
    std::vector<std::string> TakePut();
    Standing Now() const;
    // Nothing waits, or the latest try failed after every line waiting was added: the station
    // need not wait for the spool.
    bool Settled() const;
    // Ends the spool's thread: a try in progress ends within the database's own bounds; the
    // lines not put stay in the journal.
    void Stop();

  private:
    void Run();

    std::unique_ptr<RecordDatabase> database_;
    Bounds bounds_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<JournalUnit> waiting_;
    std::vector<std::string> put_;
    Standing standing_;
    uint64_t added_ = 0;     // lines added so far
    uint64_t failedAt_ = 0;  // added_ when the latest failed try began (0: none failed)
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace mira
