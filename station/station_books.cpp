#include "station/station_books.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_open.h"
#include "station/station.h"

namespace mira {

namespace {

// "1 line waits", "3 lines wait".
std::string LinesWait(size_t n) {
    return std::to_string(n) + (n == 1 ? " line waits" : " lines wait");
}

}  // namespace

bool UnitLogFolderReady(const char* folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code made, ec;
    fs::create_directory(folder, made);
    const fs::path where = fs::absolute(folder, ec);
    const std::string shown = Utf8FromPath(where);
    const std::string fix =
        ": make the working folder and its folder \"station\" writable (or move away what is "
        "there), or start the station in another working folder (--work-dir)";
    if (!fs::is_directory(where, ec))
        return error = "cannot make the folder " + shown + " for the units' logs" +
                       (made ? " (" + made.message() + ")" : std::string()) + fix,
               false;
    const std::string probe = Utf8FromPath(where / ".write-check");
    std::FILE* out = OpenFile(probe, "wb");
    const bool written = out && std::fwrite("\n", 1, 1, out) == 1 && SyncFile(out);
    const int why = errno;
    if (out) std::fclose(out);
    RemoveFile(probe);
    if (!written)
        return error = "cannot write the units' logs in " + shown + " (" + std::strerror(why) +
                       ")" + fix,
               false;
    return true;
}

bool StationBooks::Open(const std::string& folder, const std::string& address,
                        const RecordDatabaseOpener& open, RecordSpool::Bounds bounds,
                        std::string& error) {
    // The database first: an address that cannot be used leaves no file behind.
    std::unique_ptr<RecordDatabase> database;
    if (!address.empty()) {
        shownAddress_ = ShownAddress(address);
        if (!open)
            return error = "--record " + shownAddress_ +
                           ": this station has no database client; a Windows station keeps "
                           "station.csv and its journal only",
                   false;
        database = open(address, error);
        if (!database) return false;
    }
    if (!record_.Open(folder, error) || !journal_.Open(folder, error)) return false;
    if (database) spool_ = std::make_unique<RecordSpool>(std::move(database), bounds);
    if (!RecordInterrupted(error)) return false;
    const std::vector<JournalUnit> waiting = journal_.Waiting();
    if (waiting.empty()) return true;
    if (!spool_) {
        note_(LinesWait(waiting.size()) +
              " in the journal for a database: start the station with --record ADDRESS to send "
              "them");
        return true;
    }
    for (const JournalUnit& u : waiting) spool_->Add(u);
    note_(LinesWait(waiting.size()) + " for the database " + shownAddress_ + ": sent now");
    return true;
}

// The units the journal saw start and never end: the station was cut off during their runs. Each
// gets its line (unless the record has it already: the cut came after its line and before its
// end in the journal); they belong to the run that was cut and count nowhere in this one.
bool StationBooks::RecordInterrupted(std::string& error) {
    for (const JournalUnit& u : journal_.Unfinished()) {
        const std::string& startText = u.fields[0];
        if (!record_.Holds(u.station, u.port, startText) && !record_.AppendColumns(u.fields, error))
            return false;
        if (!journal_.Ended(u, spool_ != nullptr, error)) return false;
        note_("unit on " + u.port + " (unit_id " + u.fields[9] + ", started " + startText +
              ") was cut off in the station's last run: recorded as interrupted");
        observer_.UnitRecorded(u.fields);
    }
    // Written anew at the start: a disk that takes no more is found before the first unit.
    return journal_.Compact(error);
}

// The record cannot be written: said once, and it stays on the page.
void StationBooks::Failed(const std::string& error) {
    if (Broken()) return;
    broken_ = error;
    standing_ = "the station's record cannot be written (" + error +
                "): no new unit starts, the units in flight finish, and the station ends with "
                "exit 1. Free space on the disk or make the working folder writable, then start "
                "the station again";
    note_(standing_);
    observer_.RecordStatus(standing_, true);
}

// Between units the journal is written anew; when that fails it stays as it was, and the station
// goes on with it.
void StationBooks::Compact() {
    endedSinceCompact_ = 0;
    std::string error;
    if (!journal_.Compact(error)) note_(error);
}

bool StationBooks::Started(const StationUnitRecord& unit) {
    std::string error;
    if (journal_.Started(unit, error)) return true;
    // A unit whose start is not on the disk would leave no line after a power cut.
    Failed(error);
    note_("unit on " + unit.port + " not started: the journal cannot be written");
    return false;
}

bool StationBooks::Ended(StationUnitRecord& unit) {
    unit.mark = record_.MarkFor(unit);
    std::string error;
    const bool recorded = record_.Append(unit, error);
    if (!recorded) {
        ++unrecorded_;
        Failed(error);
    }
    const JournalUnit line{unit.station, unit.port, unit.startMs, StationCsvColumns(unit)};
    if (!journal_.Ended(line, spool_ != nullptr, error))
        Failed(error);
    else if (spool_)
        spool_->Add(line);
    // The journal keeps only what is pending when it is written anew.
    if (++endedSinceCompact_ >= 500) Compact();
    return recorded;
}

std::string StationBooks::WaitingText(const RecordSpool::Standing& s) const {
    if (s.waiting == 0) return {};
    if (!s.answering)
        return LinesWait(s.waiting) + " for the database " + shownAddress_ +
               " (it does not answer: " + s.error + ")";
    return LinesWait(s.waiting) + " for the database " + shownAddress_ + ": on their way";
}

void StationBooks::Tick() {
    if (!spool_) return;
    std::string error;
    if (!journal_.Sent(spool_->TakePut(), error)) Failed(error);
    const RecordSpool::Standing s = spool_->Now();
    if (s.answering != answering_) {
        answering_ = s.answering;
        waitingSaid_ = s.waiting;
        note_(s.answering ? "the database " + shownAddress_ +
                                " answers again: " + LinesWait(s.waiting) + " to be sent"
                          : "the database " + shownAddress_ + " does not answer (" + s.error +
                                "): the station goes on, and " + LinesWait(s.waiting) +
                                " in the journal until it answers");
    } else if (!s.answering && s.waiting != waitingSaid_) {
        waitingSaid_ = s.waiting;
        note_(LinesWait(s.waiting) + " for the database " + shownAddress_);
    }
    // A short wait of a line just ended is not worth a word; a database that does not answer,
    // and the catch-up after it, are.
    const bool show = !s.answering || (waitingSaid_ > 0 && s.waiting > 0);
    if (s.waiting == 0) waitingSaid_ = 0;
    const std::string text = show ? WaitingText(s) : std::string();
    if (!Broken() && text != standing_) {
        standing_ = text;
        observer_.RecordStatus(text, false);
    }
}

bool StationBooks::Settled() const {
    return !spool_ || spool_->Settled();
}

std::string StationBooks::Close() {
    std::string more;
    if (unrecorded_) more += ", " + std::to_string(unrecorded_) + " not recorded in station.csv";
    if (spool_) {
        spool_->Stop();
        Tick();
        const size_t waiting = spool_->Now().waiting;
        if (waiting)
            more += ", " + LinesWait(waiting) + " for the database " + shownAddress_ +
                    ": sent at the station's next start with --record";
        spool_.reset();
    }
    Compact();
    return more;
}

}  // namespace mira
