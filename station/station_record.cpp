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
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string SumText(uint32_t sum) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(sum));
    return text;
}

std::string SystemError(int error) {
    return std::strerror(error);
}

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
    const int64_t local = static_cast<int64_t>(t) + offsetMin * 60;
    int64_t days = local / 86400, secs = local % 86400;
    if (secs < 0) secs += 86400, --days;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    const int absMin = offsetMin < 0 ? -offsetMin : offsetMin;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d%c%02d:%02d",
                  static_cast<long long>(y), m, d, static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                  offsetMin < 0 ? '-' : '+', absMin / 60, absMin % 60);
    return text;
}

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
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string StationCsvLine(const StationUnitRecord& unit) {
    const uint64_t tenths = (unit.durationMs + 50) / 100;
    std::string line = IsoLocalTime(unit.start, unit.startUtcOffsetS);
    line += ',' + std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
    line += ',' + CsvField(unit.port);
    line += ',' + CsvField(unit.firmwareVersion);
    line += ',' + SumText(unit.firmwareSum);
    line += ',' + (unit.reportedKnown ? SumText(unit.reportedSum) : std::string());
    line += unit.passed ? ",passed," : ",failed,";
    if (!unit.passed) line += CsvField(unit.cause);
    return line;
}

StationRecord::~StationRecord() {
    if (file_) std::fclose(file_);
}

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
            error = "cannot create " + path_ + ": " + why;
            return false;
        }
        // LocalExists: another program made it meanwhile; it is checked below like any other.
    } else if (opened != FtpError::LocalExists) {
        error = "cannot create " + path_ + ": " + why;
        return false;
    }

    std::error_code ec;
    const fs::file_status status = fs::status(where, ec);
    if (!fs::is_regular_file(status)) return error = NotOurs(path_, "is not a file"), false;
    std::FILE* in = OpenFile(path_, "rb");
    if (!in) return error = "cannot read " + path_ + ": " + SystemError(errno), false;
    const size_t headerSize = sizeof kStationCsvHeader - 1;
    char first[sizeof kStationCsvHeader + 1] = {};
    const size_t got = std::fread(first, 1, headerSize + 2, in);
    // A file saved again by a spreadsheet may end its lines with CR LF; the header is the same.
    const bool ours =
        got > headerSize && std::memcmp(first, kStationCsvHeader, headerSize) == 0 &&
        (first[headerSize] == '\n' ||
         (got == headerSize + 2 && first[headerSize] == '\r' && first[headerSize + 1] == '\n'));
    char last = '\n';
    if (ours && std::fseek(in, -1, SEEK_END) == 0) last = static_cast<char>(std::fgetc(in));
    std::fclose(in);
    if (got == 0) return error = NotOurs(path_, "is empty"), false;
    if (!ours)
        return error = NotOurs(path_, std::string("does not start with the line \"") +
                                          kStationCsvHeader + "\""),
               false;

    file_ = OpenFile(path_, "ab");
    if (!file_) return error = "cannot write " + path_ + ": " + SystemError(errno), false;
    cutLine_ = last != '\n';
    return true;
}

bool StationRecord::Append(const StationUnitRecord& unit, std::string& error) {
    if (!file_) return error = "the station record is not open", false;
    // After a failed write the file may end in part of a line: the next record starts its own.
    std::string line = cutLine_ ? "\n" : "";
    line += StationCsvLine(unit) + '\n';
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        error = "cannot write " + path_ + ": " + SystemError(errno);
        cutLine_ = true;
        return false;
    }
    cutLine_ = false;
    return true;
}

}  // namespace mira
