/*
 * Turns the maker's catalogue statement from text into values and back, judges an index and its
 * firmware against it, and keeps a record of accepted statements in the current folder.
 * ParseStatement settles only the form; JudgeStatement and JudgeFirmware then decide from what the
 * caller hands them, reading no file or clock themselves, and report the first check that fails.
 * Both take the TakenStatements that ReadTakenStatements loads, which is how one accepted
 * statement affects the judging of later ones. RecordTakenStatement merges a statement into that
 * record without judging it, so call it only after the judging has passed. Times are whole UTC
 * seconds throughout, so expiry and age are plain comparisons.
 */
#include "firmware/catalogue_statement.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/trace_log.h"
#include "firmware/signature.h"
#include "firmware/version_numbers.h"

namespace mira {
namespace {

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the year before, so a leap day falls at
    // the end of the counted year and shifts no later month.
    y -= m <= 2;
    // Division in C++ rounds toward zero; the 399 makes it round down for negative years, which
    // keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: (153 * month + 2) / 5 gives the days before a month counted from March,
    // so April (1) gives 31 and May (2) gives 61.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the days in 400 years and 719468 the days from 0000-03-01 to 1970-01-01. For
    // 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil step by step; ParseUtc relies on the two being exact inverses for real
// dates.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year of the era.
    // Day 135080 gives (135080 - 92 + 3 - 0) / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // The counted year began in March, so January and February belong to the next civil year.
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Upper-case digits are refused: digests and fingerprints are compared as plain strings, so each
// may have only one spelling.
bool IsSha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "SIZE SHA256 NAME" (the name is the rest of the line and may hold spaces).
bool ParseFileItem(const std::string& rest, StatementFile& file) {
    const size_t a = rest.find(' ');
    // At most 12 digits of size are taken, so the sum below cannot overflow 64 bits.
    if (a == std::string::npos || a == 0 || a > 12) return false;
    const size_t b = rest.find(' ', a + 1);
    if (b == std::string::npos) return false;
    std::uint64_t size = 0;
    for (size_t i = 0; i < a; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return false;
        size = size * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    }
    file.size = size;
    file.sha256 = rest.substr(a + 1, b - a - 1);
    file.name = rest.substr(b + 1);
    // Two spaces after the size leave an empty digest, which fails here. The fields of file are
    // already filled in by then, so a caller must not use it after false.
    return IsSha256(file.sha256) && !file.name.empty();
}

std::string FileItem(const StatementFile& f) {
    return std::to_string(f.size) + " " + f.sha256 + " " + f.name;
}

}  // namespace

std::string UtcText(std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // The remainder of a time before 1970 is negative. For -1, days 0 and rest -1 become day -1
    // and 86399, which prints as 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y),
                  m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

std::optional<std::int64_t> ParseUtc(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SSZ, nothing more and nothing less.
    static const char kForm[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof kForm - 1) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the form stands for one digit and any other character for itself. Signs and
        // blanks are thus refused, and number() below can convert without checking.
        if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return std::nullopt;
    }
    auto number = [&](size_t at, size_t n) {
        unsigned v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(text[i] - '0');
        return v;
    };
    const unsigned y = number(0, 4), mo = number(5, 2), d = number(8, 2);
    const unsigned h = number(11, 2), mi = number(14, 2), s = number(17, 2);
    // The day's upper limit is left to the round trip below. A leap second written as :60 is
    // refused.
    if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const std::int64_t days = DaysFromCivil(y, mo, d);
    std::int64_t y2 = 0;
    unsigned m2 = 0, d2 = 0;
    // A day past the month's end rolls into a later month: 2026-02-30 comes back as 2026-03-02, so
    // the month differs and the text is refused.
    CivilFromDays(days, y2, m2, d2);
    if (m2 != mo || d2 != d) return std::nullopt;  // the 31st of a short month
    return days * 86400 + h * 3600 + mi * 60 + s;
}

std::int64_t WallClockNow() {
    // The system clock counts from 1970 in UTC without leap seconds, the same scale as ParseUtc,
    // so its value compares directly with a statement's times.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string FormatStatement(const CatalogueStatement& s) {
    std::string text = std::string(kStatementHeader) + "\n";
    text += "index " + FileItem(s.index) + "\n";
    text += "issued " + UtcText(s.issued) + "\n";
    text += "valid-until " + UtcText(s.validUntil) + "\n";
    // The line is left out when there is no lowest version, because ParseStatement refuses a
    // "lowest" with nothing after it.
    if (!s.lowest.empty()) text += "lowest " + s.lowest + "\n";
    for (const StatementFile& f : s.firmware) text += "firmware " + FileItem(f) + "\n";
    for (const std::string& fp : s.revoked) text += "revoked " + fp + "\n";
    return text;
}

std::optional<CatalogueStatement> ParseStatement(const std::string& text, std::string& why) {
    CatalogueStatement s;
    bool index = false, issued = false, valid = false;
    size_t lineNo = 0;
    std::istringstream in(text);
    std::string line;
    // Reads lineNo when called, so the message names the line being read at that moment.
    auto fail = [&](const std::string& what) {
        why = "line " + std::to_string(lineNo) + ": " + what;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tabs are refused too. The cast keeps bytes from 0x80 up, as in UTF-8 names, from
        // counting as negative and so as control characters.
        for (char c : line)
            if (static_cast<unsigned char>(c) < ' ') return fail("a control character");
        // The header must be the very first line; after it the items may come in any order.
        if (lineNo == 1) {
            if (line != kStatementHeader)
                return fail("not a catalogue statement (it begins \"" +
                            std::string(kStatementHeader) + "\")");
            continue;
        }
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "index") {
            // A second index line is refused rather than overriding the first; the same goes for
            // issued, valid-until and lowest. Only firmware and revoked may repeat.
            if (index || !ParseFileItem(rest, s.index)) return fail("index SIZE SHA-256 NAME");
            index = true;
        } else if (key == "issued" || key == "valid-until") {
            bool& seen = key == "issued" ? issued : valid;
            const std::optional<std::int64_t> t = ParseUtc(rest);
            if (seen || !t) return fail(key + " YYYY-MM-DDTHH:MM:SSZ");
            (key == "issued" ? s.issued : s.validUntil) = *t;
            seen = true;
        } else if (key == "lowest") {
            if (!s.lowest.empty() || rest.empty()) return fail("lowest VERSION, once");
            s.lowest = rest;
        } else if (key == "firmware") {
            StatementFile f;
            if (!ParseFileItem(rest, f)) return fail("firmware SIZE SHA-256 NAME");
            s.firmware.push_back(f);
        } else if (key == "revoked") {
            if (!IsSha256(rest)) return fail("revoked FINGERPRINT (64 hex digits)");
            s.revoked.push_back(rest);
        } else if (!line.empty()) {
            // An unknown item refuses the whole statement, so a new kind of line cannot be added
            // without updaters that know it. Empty lines are skipped.
            return fail("unknown item \"" + key + "\"");
        }
    }
    if (lineNo == 0) {
        why = "empty";
        return std::nullopt;
    }
    if (!index || !issued || !valid) {
        why = "it lacks its index, issued or valid-until line";
        return std::nullopt;
    }
    return s;
}

namespace {

// A key counts as revoked if either this statement or the folder's record lists it, so a statement
// that lists its own signer refuses itself.
bool Revoked(const std::string& fp, const CatalogueStatement& s, const TakenStatements& taken) {
    if (fp.empty()) return false;
    for (const std::string& r : s.revoked)
        if (r == fp) return true;
    return taken.revoked.count(fp) != 0;
}

// A fingerprint short enough for a page's line; the log has it whole.
std::string ShortKey(const std::string& fp) {
    return fp.substr(0, 16);
}

}  // namespace

StatementRefusal JudgeStatement(const CatalogueStatement& s, const StatementFacts& f,
                                const TakenStatements& taken) {
    const std::string meta = f.indexName + ".meta";
    // Without a readable record neither the age check nor the earlier revocations can be relied
    // on, so this comes before everything else.
    if (!taken.problem.empty())
        return {kTakenStatementsFile,
                taken.problem + ": it records the catalogues taken here; restore or remove it", ""};
    if (Revoked(f.statementSigner, s, taken))
        return {meta + ".sig",
                "signed by the key " + ShortKey(f.statementSigner) +
                    "..., which the maker no longer trusts",
                f.statementSigner};
    if (Revoked(f.indexSigner, s, taken))
        return {f.indexName + ".sig",
                "signed by the key " + ShortKey(f.indexSigner) +
                    "..., which the maker no longer trusts",
                f.indexSigner};
    if (s.index.name != f.indexName)
        return {meta, "the statement is of another index (" + s.index.name + ")", ""};
    if (s.index.size != f.indexSize || s.index.sha256 != f.indexSha256)
        return {f.indexName, "its size or SHA-256 is not the one its statement gives", ""};
    // The last second still counts: a statement judged exactly at validUntil holds.
    if (f.now > s.validUntil)
        return {meta,
                "the statement has expired (valid until " + UtcText(s.validUntil) +
                    "): the maker must publish the catalogue again",
                ""};
    const auto seen = taken.issued.find(f.indexName);
    // An equal issue time passes, so the statement already taken can be accepted again on the next
    // run.
    if (seen != taken.issued.end() && s.issued < seen->second)
        return {meta,
                "the catalogue is older than one already seen (issued " + UtcText(s.issued) +
                    ", one issued " + UtcText(seen->second) + " was taken here)",
                ""};
    if (!s.lowest.empty()) {
        const auto lowest = VersionNumbers(s.lowest);
        const auto version = f.version ? VersionNumbers(*f.version) : std::nullopt;
        // A version that is absent or cannot be read as numbers refuses the catalogue instead of
        // skipping the limit. Past this point f.version is set, so dereferencing it below is
        // valid.
        if (!lowest || !version)
            return {f.indexName,
                    "its version " + f.version.value_or("(none)") +
                        " cannot be compared with the lowest version " + s.lowest,
                    ""};
        if (CompareVersions(*version, *lowest) < 0)
            return {f.indexName,
                    "version " + *f.version + " is below the lowest version " + s.lowest +
                        " its statement allows",
                    ""};
    }
    // When the index entry names no firmware there is nothing to look up, and the statement can
    // still hold.
    if (f.fileName) {
        bool named = false;
        for (const StatementFile& fw : s.firmware) named = named || fw.name == *f.fileName;
        if (!named) return {meta, "the statement names no firmware " + *f.fileName, ""};
    }
    return {};
}

// Does not look at taken.problem, the expiry or the age: JudgeStatement must have accepted the
// same statement first.
StatementRefusal JudgeFirmware(const CatalogueStatement& s, const std::string& fileName,
                               const std::string& bytes, const std::string& signer,
                               const TakenStatements& taken) {
    if (Revoked(signer, s, taken))
        return {fileName + ".sig",
                "signed by the key " + ShortKey(signer) + "..., which the maker no longer trusts",
                signer};
    for (const StatementFile& fw : s.firmware) {
        if (fw.name != fileName) continue;
        // The size is compared first, so a file of the wrong length is refused without being
        // hashed. The first entry with this name decides.
        if (fw.size != bytes.size() || fw.sha256 != Sha256Hex(bytes))
            return {fileName,
                    "its size or SHA-256 is not the one the statement gives (" +
                        std::to_string(bytes.size()) + " bytes; the statement says " +
                        std::to_string(fw.size) + ")",
                    ""};
        return {};
    }
    return {s.index.name + ".meta", "the statement names no firmware " + fileName, ""};
}

TakenStatements ReadTakenStatements() {
    TakenStatements taken;
    std::error_code ec;
    if (!std::filesystem::exists(kTakenStatementsFile, ec)) return taken;
    // Binary mode keeps line ends as written; RecordTakenStatement writes bare newlines, and a
    // carriage return would make the line unreadable to ParseUtc.
    std::ifstream in(kTakenStatementsFile, std::ios::binary);
    std::string line;
    size_t lineNo = 0;
    while (in && std::getline(in, line)) {
        ++lineNo;
        const size_t a = line.find(' ');
        const std::string key = line.substr(0, a);
        const std::string rest = a == std::string::npos ? "" : line.substr(a + 1);
        // The time is what follows the last space, because an index name may itself hold spaces.
        const size_t b = rest.rfind(' ');
        std::optional<std::int64_t> t;
        if (key == "issued" && b != std::string::npos && (t = ParseUtc(rest.substr(b + 1)))) {
            std::int64_t& newest = taken.issued[rest.substr(0, b)];
            // If an index appears on several lines, the latest time wins whatever their order.
            if (*t > newest) newest = *t;
        } else if (key == "revoked" && IsSha256(rest)) {
            taken.revoked.insert(rest);
        } else {
            // What was read before the bad line is returned as well, so callers must look at
            // problem before using the rest.
            taken.problem = std::string(kTakenStatementsFile) + " line " + std::to_string(lineNo) +
                            " cannot be read";
            return taken;
        }
    }
    // A complete read ends with the end-of-file flag set; a file that could not be opened, or a
    // read that broke off, does not set it.
    if (!in.eof()) taken.problem = std::string(kTakenStatementsFile) + " cannot be read";
    return taken;
}

bool RecordTakenStatement(TraceLogger& trace, const CatalogueStatement& statement) {
    TakenStatements taken = ReadTakenStatements();
    const std::string record = kTakenStatementsFile;
    auto failed = [&](const std::string& why) {
        trace.LogOutside((" the catalogue statement of " + statement.index.name +
                          " could not be recorded in " + record + ": " + why + "\n")
                             .c_str());
        return false;
    };
    // Stops before anything is written, so a record that cannot be read is left as it is and not
    // replaced by a shorter one.
    if (!taken.problem.empty()) return failed(taken.problem);
    std::int64_t& newest = taken.issued[statement.index.name];
    // The recorded time only moves forward, and revoked keys are only added, so taking an older
    // statement loosens nothing.
    if (statement.issued > newest) newest = statement.issued;
    taken.revoked.insert(statement.revoked.begin(), statement.revoked.end());
    std::string text;
    for (const auto& [index, issued] : taken.issued)
        text += "issued " + index + " " + UtcText(issued) + "\n";
    for (const std::string& fp : taken.revoked) text += "revoked " + fp + "\n";
    const std::string aside = record + ".new";
    std::error_code ec;
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing before the test brings out write errors, such as a full disk, that buffering
        // would otherwise hide until the stream closes.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(aside, ec);
            return failed("it could not be written");
        }
    }
    // The block above has closed the stream by now. The rename replaces the old record in one
    // step, so a failed write never leaves a half-written record under the real name.
    std::filesystem::rename(aside, record, ec);
    if (ec) {
        std::filesystem::remove(aside, ec);
        return failed(ec.message());
    }
    trace.LogOutside((" catalogue statement of " + statement.index.name + " issued " +
                      UtcText(statement.issued) + " taken (recorded in " + record + ")\n")
                         .c_str());
    return true;
}

}  // namespace mira
