/*
 * Appends unit events to a CSV file and mirrors them in entries_, which holds the latest state of
 * each key. Open replays the file through Take; afterwards Started, Ended and Sent turn events
 * into rows, and WriteRows appends and syncs those before handing them to Take, so the map changes
 * only once the disk write has succeeded. Unfinished and Waiting answer from the map alone, and
 * Compact rewrites the file from it and goes through Open again. Events can be written only after
 * Open has returned true.
 */
#include "station/station_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_open.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

constexpr size_t kKeyFields = 4;  // kind, station, port, start

bool ReadWhole(const std::string& path, std::string& text) {
    std::FILE* in = OpenFile(path, "rb");
    if (!in) return false;
    char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, got);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

// Accepts digits only. The limit is 19 because 9999999999999999999 still fits in 64 bits, while 20
// digits may not. A failure midway leaves a partial value in ms.
bool ParseMs(const std::string& text, uint64_t& ms) {
    if (text.empty() || text.size() > 19) return false;
    ms = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        ms = ms * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Pads or trims to the exact column count, because Take drops a row of any other length and the
// event would be lost at the next Open.
std::string Row(const std::string& kind, const JournalUnit& unit) {
    std::vector<std::string> row = {kind, unit.station, unit.port, std::to_string(unit.startMs)};
    row.insert(row.end(), unit.fields.begin(), unit.fields.end());
    row.resize(kKeyFields + kStationColumns);
    return CsvLine(row) + '\n';
}

}  // namespace

// The line feeds keep the parts apart: without them port "sim-1" at 23 and port "sim-12" at 3
// would share a key.
std::string JournalKey(const std::string& station, const std::string& port, uint64_t startMs) {
    return station + '\n' + port + '\n' + std::to_string(startMs);
}

StationJournal::~StationJournal() {
    if (file_) std::fclose(file_);
}

void StationJournal::Take(const std::vector<std::string>& row) {
    if (row.size() != kKeyFields + kStationColumns) return;  // a line cut short
    JournalUnit unit;
    unit.station = row[1];
    unit.port = row[2];
    if (!ParseMs(row[3], unit.startMs)) return;
    unit.fields.assign(row.begin() + kKeyFields, row.end());
    const std::string key = JournalKey(unit.station, unit.port, unit.startMs);
    const std::string& kind = row[0];
    auto found = entries_.find(key);
    if (kind == "started") {
        entries_[key] = {State::Started, std::move(unit), next_++};
    } else if (kind == "ended" || kind == "queued") {
        const State state = kind == "ended" ? State::Ended : State::Queued;
        // An ended unit keeps the number of its start; one with no start in the map, such as a
        // queued row kept by Compact, takes the next number.
        const uint64_t order = found != entries_.end() ? found->second.order : next_++;
        entries_[key] = {state, std::move(unit), order};
    } else if (kind == "sent" && found != entries_.end()) {
        found->second.state = State::Sent;
    }
}

bool StationJournal::Open(const std::string& folder, std::string& error) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    entries_.clear();
    folder_ = folder;
    path_ = Utf8FromPath(PathFromUtf8(folder) / kStationJournalName);
    std::error_code ec;
    std::string text;
    if (fs::exists(PathFromUtf8(path_), ec)) {
        if (!fs::is_regular_file(PathFromUtf8(path_), ec))
            return error = path_ +
                           " is not a file: move it away, or start the station in another "
                           "working folder (--work-dir)",
                   false;
        if (!ReadWhole(path_, text))
            return error = "cannot read " + path_ + ": " + std::strerror(errno), false;
    }
    for (const auto& row : ReadCsvRows(text)) Take(row);
    file_ = OpenFile(path_, "ab");
    if (!file_)
        return error = "cannot write " + path_ + ": " + std::strerror(errno) +
                       ": make it and its folder writable (or free space on the disk), or start "
                       "the station in another working folder (--work-dir)",
               false;
    // After a torn last line WriteRows puts a line feed first; otherwise the next row would be
    // glued to the torn one and lost with it.
    cutLine_ = !text.empty() && text.back() != '\n';
    return true;
}

// The map is sorted by key text, so the order number restores time: if sim-2 started before sim-1,
// it comes first here although its key sorts later.
std::vector<JournalUnit> StationJournal::Unfinished() const {
    std::vector<std::pair<uint64_t, JournalUnit>> found;
    for (const auto& [key, e] : entries_)
        if (e.state == State::Started) found.emplace_back(e.order, e.unit);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<JournalUnit> units;
    for (auto& f : found) units.push_back(std::move(f.second));
    return units;
}

// The order is that of the starts, not of the ends: if A started before B and B ended first, A is
// still listed first.
std::vector<JournalUnit> StationJournal::Waiting() const {
    std::vector<std::pair<uint64_t, JournalUnit>> found;
    for (const auto& [key, e] : entries_)
        if (e.state == State::Queued) found.emplace_back(e.order, e.unit);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<JournalUnit> units;
    for (auto& f : found) units.push_back(std::move(f.second));
    return units;
}

bool StationJournal::WriteRows(const std::vector<std::pair<std::string, const JournalUnit*>>& rows,
                               std::string& error) {
    if (!file_) return error = "the station's journal is not open", false;
    std::string text = cutLine_ ? "\n" : "";
    for (const auto& [kind, unit] : rows) text += Row(kind, *unit);
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || !SyncFile(file_)) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        // Part of a row may have reached the file, so the next write must begin on a new line.
        cutLine_ = true;
        return false;
    }
    cutLine_ = false;
    // Formatting and parsing the row again leaves in the map what a later Open would read from the
    // file.
    for (const auto& [kind, unit] : rows) Take(ReadCsvRows(Row(kind, *unit))[0]);
    return true;
}

bool StationJournal::Started(const StationUnitRecord& unit, std::string& error) {
    StationUnitRecord cut = unit;
    // Set on a copy before the columns are made, so the line on the disk is already the one to
    // record if the unit never ends.
    cut.interrupted = true;
    return Write("started", {unit.station, unit.port, unit.startMs, StationCsvColumns(cut)}, error);
}

bool StationJournal::Ended(const JournalUnit& unit, bool forDatabase, std::string& error) {
    return Write(forDatabase ? "queued" : "ended", unit, error);
}

bool StationJournal::Sent(const std::vector<std::string>& keys, std::string& error) {
    std::vector<std::pair<std::string, const JournalUnit*>> rows;
    for (const std::string& key : keys) {
        // A key the journal no longer holds has nothing left to mark.
        const auto found = entries_.find(key);
        // The row points into entries_; this holds through WriteRows because a "sent" row changes
        // only the state of its entry.
        if (found != entries_.end()) rows.emplace_back("sent", &found->second.unit);
    }
    return rows.empty() || WriteRows(rows, error);
}

bool StationJournal::Compact(std::string& error) {
    std::vector<std::pair<uint64_t, std::string>> keep;
    for (const auto& [key, e] : entries_) {
        if (e.state == State::Started) keep.emplace_back(e.order, Row("started", e.unit));
        if (e.state == State::Queued) keep.emplace_back(e.order, Row("queued", e.unit));
    }
    std::sort(keep.begin(), keep.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string aside = path_ + ".new";
    std::FILE* out = OpenFile(aside, "wb");
    if (!out) return error = "cannot write " + aside + ": " + std::strerror(errno), false;
    bool ok = true;
    for (const auto& [order, line] : keep)
        ok = ok && std::fwrite(line.data(), 1, line.size(), out) == line.size();
    ok = ok && SyncFile(out);
    // Saved at once, since fclose and remove may change errno.
    const int writeErrno = errno;
    std::fclose(out);
    std::error_code ec;
    if (!ok) {
        fs::remove(PathFromUtf8(aside), ec);
        return error = "cannot write " + aside + ": " + std::strerror(writeErrno), false;
    }
    // Closed before the rename because Windows commonly refuses to replace a file that is open.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    const bool renamed = RenameOver(aside, path_);
    const int renameErrno = errno;
    if (!renamed) fs::remove(PathFromUtf8(aside), ec);
    std::string reopen;
    // Done even when the rename failed, so later events have an open file and the map matches
    // whichever journal is now in place.
    if (!Open(folder_, reopen)) return error = reopen, false;
    if (!renamed)
        return error = "cannot replace " + path_ + ": " + std::strerror(renameErrno), false;
    return true;
}

}  // namespace mira
