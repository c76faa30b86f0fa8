// The maker's signed statement beside each index ("upg.txt.meta", with its own ".sig"): when it
// was issued and until when it holds, the lowest version the updater may write from the index,
// the index's and each firmware file's size and SHA-256, and the keys no longer trusted. Plain
// text, one item a line:
//
//   MIRA catalogue statement 1
//   index 77 9f86d0...(64 hex digits) upg.txt
//   issued 2026-12-18T02:40:00Z
//   valid-until 2027-03-18T02:40:00Z
//   lowest v2.31                                   (optional)
//   firmware 23814 3a7bd3...(64 hex digits) mira_v231.hex
//   revoked 5e884898...(a key's fingerprint)        (any number)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mira {

class TraceLogger;

inline constexpr const char kStatementHeader[] = "MIRA catalogue statement 1";
// A statement is a few hundred bytes.
inline constexpr std::uint64_t kStatementLimit = 16u << 10;

struct StatementFile {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

struct CatalogueStatement {
    StatementFile index;
    std::int64_t issued = 0;      // seconds since 1970-01-01 UTC
    std::int64_t validUntil = 0;  // the same
    std::string lowest;           // empty: no lowest version
    std::vector<StatementFile> firmware;
    std::vector<std::string> revoked;  // key fingerprints
};

// The statement's text, as the maker's tool writes it.
std::string FormatStatement(const CatalogueStatement& statement);

// Reads a statement's text; nullopt with why ("line 3: ...") when it is not one.
std::optional<CatalogueStatement> ParseStatement(const std::string& text, std::string& why);

// "2026-12-18T02:40:00Z" for a time in seconds since 1970 (UTC), and back; nullopt for any other
// form.
std::string UtcText(std::int64_t seconds);
std::optional<std::int64_t> ParseUtc(const std::string& text);

// The time now, in seconds since 1970 (UTC).
std::int64_t WallClockNow();

// What a statement is judged against: the index it stands beside, as downloaded, and the keys that
// signed the index and the statement.
struct StatementFacts {
    std::string indexName;  // "upg.txt"
    std::uint64_t indexSize = 0;
    std::string indexSha256;
    std::optional<std::string> version;   // the index entry's version (its line end removed)
    std::optional<std::string> fileName;  // the firmware the entry names, as it goes to the server
    std::string indexSigner, statementSigner;  // fingerprints
    std::int64_t now = 0;
};

// Why a statement refuses its catalogue: the file that failed, the reason, and the key concerned
// (its fingerprint; empty when none is). Empty reason: the statement holds.
struct StatementRefusal {
    std::string file;
    std::string reason;
    std::string key;
    bool refused() const { return !reason.empty(); }
};

struct TakenStatements;

// Judges a statement the maker's key signed: of this index, the index's size and SHA-256 its own,
// not expired, not issued before the newest taken here, neither key revoked (by it or by one taken
// before), the version not below its lowest, the firmware named in it.
StatementRefusal JudgeStatement(const CatalogueStatement& statement, const StatementFacts& facts,
                                const TakenStatements& taken);

// Judges the firmware file the index named against the statement: its size and SHA-256, and the
// key that signed it.
StatementRefusal JudgeFirmware(const CatalogueStatement& statement, const std::string& fileName,
                               const std::string& bytes, const std::string& signer,
                               const TakenStatements& taken);

// What this working folder has taken: the issue time of the newest statement of each index that
// an update or a station start accepted, and every key a taken statement said is no longer
// trusted (it stays refused here even when a later statement leaves it out).
struct TakenStatements {
    std::map<std::string, std::int64_t> issued;  // by index name
    std::set<std::string> revoked;
    std::string problem;  // the record exists but cannot be read: nothing signed is taken then
};

// The record in the working folder.
inline constexpr const char kTakenStatementsFile[] = "catalogue-taken.txt";

// Reads the record of the current folder (none: nothing taken yet).
TakenStatements ReadTakenStatements();

// Adds statement (of its index) to the record: written aside and renamed into place. False when
// it could not be written (traced).
bool RecordTakenStatement(TraceLogger& trace, const CatalogueStatement& statement);

}  // namespace mira
