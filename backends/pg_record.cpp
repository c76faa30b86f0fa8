// libpq is loaded at the first --record, not when the program starts: a station without a
// database, and every other run, never needs it. Each exchange runs non-blocking under a deadline
// of its own, so that no wait on the database outlasts its bound.
#include "backends/pg_record.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

namespace mira {

namespace {

// The functions used, as the header declares them.
struct Pq {
// The list is expanded twice, once into typed pointers and once into dlsym calls, so a function
// added here is both declared and loaded.
#define MIRA_PQ_FUNCTIONS(F) \
    F(PQclear)               \
    F(PQconnectPoll)         \
    F(PQconnectStartParams)  \
    F(PQconninfoFree)        \
    F(PQconninfoParse)       \
    F(PQconsumeInput)        \
    F(PQerrorMessage)        \
    F(PQfinish)              \
    F(PQflush)               \
    F(PQfreemem)             \
    F(PQgetResult)           \
    F(PQisBusy)              \
    F(PQresultErrorMessage)  \
    F(PQresultStatus)        \
    F(PQsendQuery)           \
    F(PQsendQueryParams)     \
    F(PQsetNoticeProcessor)  \
    F(PQsetnonblocking)      \
    F(PQsocket)              \
    F(PQstatus)
// decltype only reads the type from the header, so the program gains no link-time reference to
// libpq.
#define MIRA_PQ_POINTER(name) decltype(&::name) name = nullptr;
    MIRA_PQ_FUNCTIONS(MIRA_PQ_POINTER)
};

constexpr const char* kPqLibrary = "libpq.so.5";

// libpq's functions, loaded once; null when the library or one of them is not there.
const Pq* LoadedPq() {
    // The initializer runs once even with several threads, and a failure is remembered too: a
    // library installed later is found only by a new process.
    static const Pq* loaded = []() -> const Pq* {
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call. The handle is
        // not closed after success, since the pointers in pq must stay valid.
        void* library = dlopen(kPqLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Pq pq;
        bool whole = true;
#define MIRA_PQ_LOAD(name)                                                \
    pq.name = reinterpret_cast<decltype(pq.name)>(dlsym(library, #name)); \
    whole = whole && pq.name != nullptr;
        MIRA_PQ_FUNCTIONS(MIRA_PQ_LOAD)
        return whole ? &pq : nullptr;
    }();
    return loaded;
}

// Must match the 13 names in kColumnList and the order of a JournalUnit's fields; a full statement
// then has 100 * 13 = 1300 parameters.
constexpr size_t kColumns = kStationColumns;
// Rows per INSERT: 13 parameters each, far below the protocol's 65535.
constexpr size_t kRowsPerStatement = 100;

const char kColumnList[] =
    "start, duration_s, port, firmware_version, firmware_sum, reported_sum, outcome, cause, "
    "station, unit_id, serial, adapter_before, mark";

// "INSERT ... VALUES ($1, ...), ($14, ...) ON CONFLICT DO NOTHING" for rows lines.
std::string InsertStatement(size_t rows) {
    // Only constants and parameter numbers enter the SQL text; the record's values travel
    // separately, so they need no quoting.
    std::string sql =
        std::string("INSERT INTO ") + kStationRecordTable + " (" + kColumnList + ") VALUES ";
    for (size_t r = 0; r < rows; ++r) {
        sql += r ? ", (" : "(";
        for (size_t c = 0; c < kColumns; ++c) {
            // Numbering runs on across rows: row 1, column 0 gives 1 * 13 + 0 + 1 = $14.
            const std::string n = "$" + std::to_string(r * kColumns + c + 1);
            sql += (c ? ", " : "") + (c == 0 ? n + "::timestamptz" : c == 1 ? n + "::numeric" : n);
        }
        sql += ")";
    }
    // A row whose key is already stored is skipped without an error, so lines can be sent again
    // after a failure.
    return sql + " ON CONFLICT (station, port, start) DO NOTHING";
}

// A libpq message as one line.
std::string OneLine(const char* text) {
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.empty() ? "no reason given" : line;
}

// Keeps one connection, opened by the first Put and reused by later ones. Any failure goes through
// Fail, which drops it, so the next Put starts with a fresh Connect.
class PostgresRecord : public RecordDatabase {
  public:
    PostgresRecord(const Pq& pq, std::string address, PostgresBounds bounds)
        : pq_(pq), address_(std::move(address)), bounds_(bounds) {}
    ~PostgresRecord() override { Drop(); }

    // Returns how many leading lines were accepted, counting those skipped as duplicates. With 250
    // lines the batches are 100, 100 and 50; if the third fails, the result is 200 and the caller
    // can resume at lines[200].
    size_t Put(const std::vector<JournalUnit>& lines, std::string& error) override {
        if (!conn_ && !Connect(error)) return 0;
        size_t put = 0;
        while (put < lines.size()) {
            const size_t n = std::min(kRowsPerStatement, lines.size() - put);
            std::vector<std::string> texts;
            texts.reserve(n * kColumns);
            std::vector<const char*> values;
            values.reserve(n * kColumns);
            for (size_t r = 0; r < n; ++r) {
                const JournalUnit& u = lines[put + r];
                for (size_t c = 0; c < kColumns; ++c)
                    texts.push_back(c < u.fields.size() ? u.fields[c] : std::string());
                // Whole seconds would give two units started within one second on the same station
                // and port the same key, and the second would be dropped as a duplicate.
                texts[r * kColumns] = StartToTheMillisecond(texts[r * kColumns], u.startMs);
            }
            // Pointers are taken only once texts is complete, as it owns the characters they point
            // to. An empty text would fail the cast to numeric, whereas a null pointer is sent as
            // SQL NULL.
            for (size_t i = 0; i < texts.size(); ++i)
                // An empty duration (an interrupted unit's) is none.
                values.push_back(i % kColumns == 1 && texts[i].empty() ? nullptr
                                                                       : texts[i].c_str());
            if (!Exec(InsertStatement(n), values, error)) return put;
            put += n;
        }
        return put;
    }

  private:
    using Deadline = std::chrono::steady_clock::time_point;

    static Deadline After(int ms) {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }

    // Waits until the connection's socket can be read (or written) or the deadline passes.
    bool WaitSocket(bool forWrite, Deadline deadline) {
        // Asked anew on each wait, because libpq may switch sockets while it is connecting.
        const int fd = pq_.PQsocket(conn_);
        if (fd < 0) return false;
        for (;;) {
            // Recomputed each round, so interrupted or capped polls do not extend the deadline.
            // Less than one millisecond left truncates to 0 and counts as passed.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    // Callers pass what as a copied string, so libpq's message outlives the connection closed
    // here. After this conn_ is null and must not be used.
    bool Fail(const std::string& what, std::string& error) {
        error = HideSecrets(what, address_);
        Drop();
        return false;
    }

    void Drop() {
        if (conn_) pq_.PQfinish(conn_);
        conn_ = nullptr;
    }

    bool Connect(std::string& error) {
        // connect_timeout takes whole seconds, so the bound is rounded up: 2500 ms gives (2500 +
        // 999) / 1000 = 3. The deadline below keeps the exact milliseconds.
        const std::string seconds = std::to_string((bounds_.connectMs + 999) / 1000);
        // The address's own settings first; the program's name, and its time bounds over any the
        // address sets.
        const char* keys[] = {"dbname", "application_name", "connect_timeout", nullptr};
        const char* values[] = {address_.c_str(), "mira-updater station", seconds.c_str(), nullptr};
        // The last argument lets libpq unpack a whole address given as dbname; keys listed after
        // it override its settings.
        conn_ = pq_.PQconnectStartParams(keys, values, 1);
        if (!conn_) return Fail("libpq has no memory for a connection", error);
        // The server's notices ("relation ... already exists, skipping") are not the user's.
        pq_.PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        const Deadline deadline = After(bounds_.connectMs);
        // libpq asks that the first wait, before any PQconnectPoll, be for writing.
        PostgresPollingStatusType status = PGRES_POLLING_WRITING;
        while (status != PGRES_POLLING_OK) {
            if (pq_.PQstatus(conn_) == CONNECTION_BAD || status == PGRES_POLLING_FAILED)
                return Fail(OneLine(pq_.PQerrorMessage(conn_)), error);
            if (!WaitSocket(status == PGRES_POLLING_WRITING, deadline))
                return Fail("no connection within " + seconds + " s", error);
            status = pq_.PQconnectPoll(conn_);
        }
        if (pq_.PQsetnonblocking(conn_, 1) != 0)
            return Fail(OneLine(pq_.PQerrorMessage(conn_)), error);
        // The server stops a statement that runs too long; the table is made when missing.
        const std::string setup = "SET statement_timeout = " + std::to_string(bounds_.statementMs) +
                                  "; " + kStationRecordSchema;
        // Runs on every new connection, since statement_timeout lasts only for the session.
        return Exec(setup, {}, error);
    }

    // Runs sql (with values as its parameters, when there are any) and reads every result, all
    // within the statement's bound and a few seconds for the network.
    bool Exec(const std::string& sql, const std::vector<const char*>& values, std::string& error) {
        // The setup text holds two statements, which only PQsendQuery accepts; PQsendQueryParams
        // takes a single one.
        const bool sent = values.empty() ? pq_.PQsendQuery(conn_, sql.c_str())
                                         : pq_.PQsendQueryParams(
                                               conn_, sql.c_str(), static_cast<int>(values.size()),
                                               nullptr, values.data(), nullptr, nullptr, 0);
        if (!sent) return Fail(OneLine(pq_.PQerrorMessage(conn_)), error);
        // The extra 5 s let the server's own timeout strike first and its message arrive. A bound
        // of 10000 ms waits 15 s here.
        const Deadline deadline = After(bounds_.statementMs + 5000);
        const std::string late =
            "no answer within " + std::to_string(bounds_.statementMs / 1000 + 5) + " s";
        // PQflush returns 1 while data is still queued, 0 when all is sent and -1 on failure.
        for (int flushed; (flushed = pq_.PQflush(conn_)) != 0;) {
            if (flushed < 0) return Fail(OneLine(pq_.PQerrorMessage(conn_)), error);
            if (!WaitSocket(true, deadline)) return Fail(late, error);
        }
        std::string failed;
        // Results must be read until null before the connection takes another command, so an error
        // is noted and reading goes on; the first error is the one reported.
        for (;;) {
            // PQgetResult would block while libpq is busy, which would escape the deadline.
            while (pq_.PQisBusy(conn_)) {
                if (!WaitSocket(false, deadline)) return Fail(late, error);
                if (!pq_.PQconsumeInput(conn_))
                    return Fail(OneLine(pq_.PQerrorMessage(conn_)), error);
            }
            PGresult* result = pq_.PQgetResult(conn_);
            if (!result) break;
            const ExecStatusType status = pq_.PQresultStatus(result);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && failed.empty())
                failed = OneLine(pq_.PQresultErrorMessage(result));
            pq_.PQclear(result);
        }
        // A lost connection is reported ahead of any statement error.
        if (pq_.PQstatus(conn_) != CONNECTION_OK)
            return Fail(OneLine(pq_.PQerrorMessage(conn_)), error);
        if (!failed.empty()) return Fail(failed, error);
        return true;
    }

    const Pq& pq_;
    const std::string address_;
    const PostgresBounds bounds_;
    PGconn* conn_ = nullptr;
};

}  // namespace

// The primary key is the one InsertStatement names in ON CONFLICT, so both must change together.
// An existing table is left as it is: edits here reach only databases that do not have it yet.
const char kStationRecordSchema[] =
    "CREATE TABLE IF NOT EXISTS station_record ("
    "start timestamptz NOT NULL, "
    "duration_s numeric(9, 1), "
    "port text NOT NULL, "
    "firmware_version text NOT NULL, "
    "firmware_sum text NOT NULL, "
    "reported_sum text NOT NULL, "
    "outcome text NOT NULL, "
    "cause text NOT NULL, "
    "station text NOT NULL, "
    "unit_id text NOT NULL, "
    "serial text NOT NULL, "
    "adapter_before text NOT NULL, "
    "mark text NOT NULL, "
    "PRIMARY KEY (station, port, start))";

// Inserts the fraction after the 19 characters of date and time: with startMs ending in 045,
// "10:20:30+02:00" at the end becomes "10:20:30.045+02:00". Text without an offset, or with a
// fraction already, comes back unchanged.
std::string StartToTheMillisecond(const std::string& startText, uint64_t startMs) {
    // "YYYY-MM-DDTHH:MM:SS" then the offset.
    if (startText.size() <= 19 || startText[19] == '.') return startText;
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03u", static_cast<unsigned>(startMs % 1000));
    return startText.substr(0, 19) + ms + startText.substr(19);
}

// Checks the address and the library without contacting the server; a null result comes with error
// set. An unreachable server shows up only at the first Put.
std::unique_ptr<RecordDatabase> OpenPostgresRecord(const std::string& address, std::string& error,
                                                   PostgresBounds bounds) {
    const std::string shown = ShownAddress(address);
    // rfind from position 0 matches only a prefix. libpq would also parse "key=value" strings,
    // which are refused here before the library is loaded.
    if (address.rfind("postgresql://", 0) != 0 && address.rfind("postgres://", 0) != 0) {
        error = "--record " + shown +
                ": not a PostgreSQL address (postgresql://USER@HOST:PORT/DATABASE)";
        return nullptr;
    }
    const Pq* pq = LoadedPq();
    if (!pq) {
        error = std::string("--record needs the PostgreSQL client library ") + kPqLibrary +
                " (Debian package libpq5): install it, or start the station without --record";
        return nullptr;
    }
    char* why = nullptr;
    PQconninfoOption* options = pq->PQconninfoParse(address.c_str(), &why);
    if (!options) {
        // The message is copied before libpq's buffer is freed; why may be null, which OneLine
        // accepts.
        const std::string text = OneLine(why);
        if (why) pq->PQfreemem(why);
        error = "--record " + shown + ": " + HideSecrets(text, address);
        return nullptr;
    }
    // Only the success of the parse matters here; Connect hands the whole address to libpq again.
    pq->PQconninfoFree(options);
    return std::make_unique<PostgresRecord>(*pq, address, bounds);
}

}  // namespace mira
