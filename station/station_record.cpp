/*
 * Keeps a CSV file of finished units and answers questions about the lines already in it. Open
 * creates or checks the file, reads it whole and passes each row after the header to Learn, which
 * fills the lookups behind MarkFor, Holds and FailuresInARow. Append turns a unit into fields, and
 * AppendColumns writes and syncs them as one line, then passes them to Learn too, so the file is
 * not read again. An append needs a successful Open first.
 */
#include "station/station_record.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_open.h"
#include "base/shown_text.h"
#include "firmware/new_file.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil algorithms):
// the system's gmtime and timegm differ per platform, these do not.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day comes last in its year and shifts no later
    // month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: with March as month 0, April gives (153 * 1 + 2) / 5 = 31 and May 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which
    // therefore gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take the leap days out before dividing by 365, so the last day of a leap
    // year does not spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted in the year before, so they get their calendar year back
    // here.
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string SumText(uint32_t sum) {
    char text[16];
    // Four digits is a minimum: a larger sum prints all its digits, up to eight.
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(sum));
    return text;
}

std::string SystemError(int error) {
    return std::strerror(error);
}

// What to do about a record the station cannot write.
constexpr char kWritableAdvice[] =
    ": make it and its folder writable (or free space on the disk), or start the station in "
    "another working folder (--work-dir)";

// What to do about a station.csv the station will not write to.
std::string NotOurs(const std::string& path, const std::string& what) {
    return path + " " + what + ", so it is not a station record: it is left as it is. Move it " +
           "away, or start the station in another working folder (--work-dir).";
}

}  // namespace

std::string IsoLocalTime(std::time_t t, int offsetS) {
    // The text has whole minutes of offset (old local mean times had seconds too); the time is
    // given in that offset, so the text still names the very moment t.
    const int offsetMin = (offsetS + (offsetS < 0 ? -30 : 30)) / 60;
    // Uses the rounded offset, not offsetS: 1172 s becomes 20 minutes, so 1200 s is added and
    // "+00:20" printed.
    const int64_t local = static_cast<int64_t>(t) + offsetMin * 60;
    int64_t days = local / 86400, secs = local % 86400;
    // Division truncates toward zero, so times before 1970 leave a negative remainder: -1 becomes
    // day -1, second 86399, which is 23:59:59 on 1969-12-31.
    if (secs < 0) secs += 86400, --days;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    // The sign is printed on its own, so -90 minutes gives "-01:30" without a second minus from
    // the remainder.
    const int absMin = offsetMin < 0 ? -offsetMin : offsetMin;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d%c%02d:%02d",
                  static_cast<long long>(y), m, d, static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                  offsetMin < 0 ? '-' : '+', absMin / 60, absMin % 60);
    return text;
}

// Reads the local clock's fields as if they were UTC and subtracts the true time. Counting whole
// days keeps it right across midnight: 00:30 local at 23:30 UTC the day before gives 3600. A time
// the system cannot convert gives 0.
int LocalUtcOffset(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return 0;
#else
    if (!localtime_r(&t, &local)) return 0;
#endif
    const int64_t asUtc =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400 +
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<int>(asUtc - static_cast<int64_t>(t));
}

std::string CsvField(const std::string& raw) {
    // A field may quote the index or a server: a spreadsheet or a terminal gets no control.
    const std::string text = ShowControls(raw);
    // Quoting is decided on the converted text, since that is what gets written.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::vector<std::string> StationCsvColumns(const StationUnitRecord& unit) {
    std::string duration;
    if (!unit.interrupted) {
        // Adding 50 rounds to the nearest tenth: 12349 ms gives 12.3 and 12350 ms gives 12.4.
        const uint64_t tenths = (unit.durationMs + 50) / 100;
        duration = std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
    }
    // Interrupted wins over passed, so such a unit never shows a pass or a mark.
    const bool passed = unit.passed && !unit.interrupted;
    // The order must match the header, and Learn reads fields 0, 2, 6, 8 and 9 by position: a
    // moved column has to move there too.
    return {IsoLocalTime(unit.start, unit.startUtcOffsetS),
            duration,
            unit.port,
            unit.firmwareVersion,
            SumText(unit.firmwareSum),
            unit.reportedKnown && !unit.interrupted ? SumText(unit.reportedSum) : std::string(),
            unit.interrupted ? "interrupted"
            : passed         ? "passed"
                             : "failed",
            passed             ? std::string()
            : unit.interrupted ? kInterruptedCause
                               : unit.cause,
            unit.station,
            unit.unitId,
            unit.serial,
            unit.adapterBefore,
            passed ? unit.mark : std::string()};
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
    return line;
}

std::string StationCsvLine(const StationUnitRecord& unit) {
    return CsvLine(StationCsvColumns(unit));
}

// Walks the text once, with quoted telling whether commas and line ends are data or separators. A
// blank line gives a row of one empty field, and a quote left open takes in the rest of the text.
std::vector<std::vector<std::string>> ReadCsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row(1);
    // any tells an unended last line from the end of the text: "a\n" gives one row, "a\nb" gives
    // two.
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        any = true;
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                row.back() += '"';
                // Skips the second quote of the pair, which would otherwise end the field.
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                row.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // CR LF ends the line as LF does.
        } else if (c == '\n') {
            rows.push_back(std::move(row));
            // The row was moved from, so it is set afresh to the one empty field that the next
            // character is added to.
            row.assign(1, std::string());
            any = false;
        } else {
            row.back() += c;
        }
    }
    if (any) rows.push_back(std::move(row));
    return rows;
}

StationRecord::~StationRecord() {
    if (file_) std::fclose(file_);
}

// On any failure file_ stays null, so a later append is refused with an error.
bool StationRecord::Open(const std::string& folder, std::string& error) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    const fs::path where = PathFromUtf8(folder) / kStationCsvName;
    path_ = Utf8FromPath(where);

    // A new record: the header is written aside and put in place whole.
    NewFile fresh;
    std::string why;
    const FtpError opened = fresh.Open(where, why);
    if (opened == FtpError::None) {
        const std::string header = std::string(kStationCsvHeader) + '\n';
        fresh.Write(header.data(), header.size());
        const FtpError placed = fresh.Commit(why);
        if (placed != FtpError::None && placed != FtpError::LocalExists) {
            error = "cannot create " + path_ + ": " + why + kWritableAdvice;
            return false;
        }
        // LocalExists: another program made it meanwhile; it is checked below like any other.
    } else if (opened != FtpError::LocalExists) {
        error = "cannot create " + path_ + ": " + why + kWritableAdvice;
        return false;
    }

    // With an error code a failed status does not throw; it yields a type that is not a regular
    // file and is refused below.
    std::error_code ec;
    const fs::file_status status = fs::status(where, ec);
    if (!fs::is_regular_file(status)) return error = NotOurs(path_, "is not a file"), false;
    std::FILE* in = OpenFile(path_, "rb");
    if (!in) return error = "cannot read " + path_ + ": " + SystemError(errno), false;
    std::string text;
    char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, got);
    const bool readAll = !std::ferror(in);
    std::fclose(in);
    if (!readAll) return error = "cannot read " + path_ + ": " + SystemError(errno), false;
    if (text.empty()) return error = NotOurs(path_, "is empty"), false;
    // A file saved again by a spreadsheet may end its lines with CR LF; the header is the same.
    auto startsWith = [&text](const char* header) {
        const size_t n = std::strlen(header);
        // The line end must follow at once: the old header is the beginning of the new one, so
        // without this test a new record would pass for an old one.
        return text.compare(0, n, header) == 0 &&
               (text.compare(n, 1, "\n") == 0 || text.compare(n, 2, "\r\n") == 0);
    };
    old_ = startsWith(kStationCsvOldHeader);
    if (!old_ && !startsWith(kStationCsvHeader))
        return error = NotOurs(path_, std::string("does not start with the line \"") +
                                          kStationCsvHeader + "\""),
               false;

    // Forgets what an earlier Open learned, so two records never mix.
    units_.clear();
    failuresInARow_.clear();
    lines_.clear();
    const auto rows = ReadCsvRows(text);
    // Row 0 is the header.
    for (size_t i = 1; i < rows.size(); ++i) Learn(rows[i]);

    file_ = OpenFile(path_, "ab");
    if (!file_)
        return error = "cannot write " + path_ + ": " + SystemError(errno) + kWritableAdvice, false;
    // text is not empty here, so back() is valid.
    cutLine_ = text.back() != '\n';
    return true;
}

// What a line of the record tells of its unit and its port; a line cut short tells what it has.
void StationRecord::Learn(const std::vector<std::string>& fields) {
    auto field = [&fields](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    const std::string outcome = field(6), port = field(2), unitId = field(9);
    // The same three parts, joined the same way, form the key in Holds; change both together.
    lines_.insert(field(8) + '\n' + port + '\n' + field(0));
    if (outcome == "passed") failuresInARow_[port] = 0;
    if (outcome == "failed") ++failuresInARow_[port];
    if (unitId.empty()) return;
    // Flags are only set, never cleared: a unit that failed and later passed has both.
    if (outcome == "passed") units_[unitId].passed = true;
    if (outcome == "failed") units_[unitId].failed = true;
}

// Ask before appending the unit's line: afterwards its own pass is known and the answer would be
// "repeat". Units without an ID are never stored, so they get no mark.
std::string StationRecord::MarkFor(const StationUnitRecord& unit) const {
    if (!unit.passed || unit.interrupted) return {};
    const auto seen = units_.find(unit.unitId);
    if (seen == units_.end()) return {};
    // Passed is tested first, so a unit with both flags is a repeat, not a rework.
    if (seen->second.passed) return "repeat";
    return seen->second.failed ? "rework" : "";
}

// Compares text, so startText must be written with the same UTC offset as the line's start column.
bool StationRecord::Holds(const std::string& station, const std::string& port,
                          const std::string& startText) const {
    return lines_.count(station + '\n' + port + '\n' + startText) != 0;
}

size_t StationRecord::FailuresInARow(const std::string& port) const {
    const auto found = failuresInARow_.find(port);
    return found == failuresInARow_.end() ? 0 : found->second;
}

bool StationRecord::Append(const StationUnitRecord& unit, std::string& error) {
    return AppendColumns(StationCsvColumns(unit), error);
}

bool StationRecord::AppendColumns(const std::vector<std::string>& fields, std::string& error) {
    if (!file_) return error = "the station record is not open", false;
    std::vector<std::string> written = fields;
    // Cuts the line to the record's own width, or pads a short one with empty fields.
    written.resize(old_ ? kStationOldColumns : kStationColumns);
    // After a failed write the file may end in part of a line: the next record starts its own.
    std::string line = cutLine_ ? "\n" : "";
    line += CsvLine(written) + '\n';
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || !SyncFile(file_)) {
        error = "cannot write " + path_ + ": " + SystemError(errno);
        // Set even if nothing reached the file; the next line feed then leaves at worst a blank
        // line.
        cutLine_ = true;
        return false;
    }
    cutLine_ = false;
    // Learns the full fields, not the cut ones, so under the old header unit IDs still count until
    // the next Open.
    Learn(fields);
    return true;
}

}  // namespace mira
