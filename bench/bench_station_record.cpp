// The record's catch-up after a database outage: N lines wait in the journal while the PostgreSQL
// server is down (the spool's tries fail, its wait between them grows), then the server starts
// again. Measured: from the server answering (pg_ctl start returned) until the database has every
// line (the spool's count, read every 10 ms; the station's books are ticked every 100 ms, as the
// station ticks them, marking the journal); and of that, the time after the first lines went in.
// A run whose table does not hold exactly the N lines, or whose journal still holds one, reports
// nothing.
//
//   bench_station_record [N...]   (default 100 1000 10000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "backends/pg_record.h"
#include "base/file_open.h"
#include "bench/bench_work_dir.h"
#include "station/station.h"
#include "station/station_books.h"
#include "tests/pg/postgres_server.h"

namespace {

using namespace mira;
using Wall = std::chrono::steady_clock;

class Quiet : public StationObserver {
  public:
    void UnitStage(const std::string&, const std::string&, int) override {}
    void UnitFinished(const std::string&, bool, const std::string&) override {}
    void StationNote(const std::string&) override {}
};

// A journal of n ended units whose lines wait for the database.
bool WriteJournal(size_t n) {
    StationUnitRecord u;
    u.station = "line-4";
    u.firmwareVersion = "v2.31";
    u.firmwareSum = 0x0749;
    u.reportedKnown = true;
    u.reportedSum = 0x0749;
    u.passed = true;
    u.durationMs = 8100;
    std::string text;
    for (size_t k = 0; k < n; ++k) {
        u.port = "sim-" + std::to_string(k % 16 + 1);
        u.startMs = 1797365403000 + k * 37;
        u.start = static_cast<std::time_t>(u.startMs / 1000);
        u.unitId = "UNIT-" + std::to_string(k);
        std::vector<std::string> row = {"queued", u.station, u.port, std::to_string(u.startMs)};
        for (const std::string& f : StationCsvColumns(u)) row.push_back(f);
        text += CsvLine(row) + "\n";
    }
    std::FILE* out = std::fopen(kStationJournalName, "wb");
    if (!out) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && ok;
}

double Seconds(Wall::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {100, 1000, 10000};
    test::PostgresServer server;
    std::string why;
    if (!server.Make(why)) {
        std::fprintf(stderr, "bench_station_record: no PostgreSQL server: %s\n", why.c_str());
        return 1;
    }
    const RecordSpool::Bounds bounds;  // the station's own
    std::printf("spool: first retry after %llu ms, doubling up to %llu ms; %zu lines per try\n",
                static_cast<unsigned long long>(bounds.retryFirstMs),
                static_cast<unsigned long long>(bounds.retryMaxMs), bounds.batch);
    int status = 0;
    for (size_t n : sizes) {
        server.Query("DROP TABLE IF EXISTS station_record");
        BenchWorkDir work("record");
        if (!WriteJournal(n)) return std::fprintf(stderr, "cannot write the journal\n"), 1;
        server.Stop();
        Quiet quiet;
        StationBooks books(quiet, [](const std::string&) {});
        std::string error;
        if (!books.Open(
                Utf8FromPath(work.dir), server.Address(),
                [](const std::string& a, std::string& e) { return OpenPostgresRecord(a, e); },
                bounds, error))
            return std::fprintf(stderr, "the books did not open: %s\n", error.c_str()), 1;
        // The outage: 3 s of failed tries.
        for (int t = 0; t < 30; ++t) {
            books.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!server.Start(why)) return std::fprintf(stderr, "%s\n", why.c_str()), 1;
        const Wall::time_point back = Wall::now();
        Wall::time_point first{}, last{};
        const Wall::time_point limit = back + std::chrono::seconds(120);
        // The spool's count is read every 10 ms; the books are ticked every 100 ms.
        for (int t = 0; Wall::now() < limit; ++t) {
            if (t % 10 == 0) books.Tick();
            const size_t waiting = books.Waiting();
            if (waiting < n && first == Wall::time_point{}) first = Wall::now();
            if (waiting == 0) {
                last = Wall::now();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        books.Close();
        const std::string rows =
            server.Query("SELECT count(*), count(DISTINCT unit_id) FROM station_record");
        const std::string want = std::to_string(n) + "|" + std::to_string(n) + "\n";
        std::string journal = "?";
        if (std::FILE* in = std::fopen(kStationJournalName, "rb")) {
            char c;
            journal = std::fread(&c, 1, 1, in) == 0 ? "" : "lines";
            std::fclose(in);
        }
        if (last == Wall::time_point{} || rows != want || !journal.empty()) {
            std::fprintf(stderr, "N = %zu: the table holds %s, not %zu lines; the journal: %s\n", n,
                         rows.c_str(), n, journal.empty() ? "empty" : journal.c_str());
            status = 1;
            continue;
        }
        std::printf(
            "N = %5zu: caught up %.2f s after the server answered again (the first lines "
            "in after %.2f s, the rest %.2f s later)\n",
            n, Seconds(last - back), Seconds(first - back), Seconds(last - first));
    }
    return status;
}
