/*
 * Checks a firmware catalogue one index at a time and reports whether each would give owners
 * START. RunCheckCatalogue reads the keys, settles the address, enters a temporary working folder
 * and has CheckIndex fill one Row per index; PrintRows then prints them as a table or a JSON
 * array. CheckIndex first probes for the index alone, then runs the updater's own fetch and
 * firmware check, and may still turn a START down on two stricter tests. The process's current
 * folder is shared state: downloads land there, so relative paths must be resolved before it
 * changes.
 */
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/maker.h"
#include "base/console_window.h"
#include "base/editions.h"
#include "base/file_closer.h"
#include "base/file_open.h"
#include "base/shown_text.h"
#include "firmware/build_config.h"
#include "firmware/catalogue.h"
#include "firmware/ftp_client.h"
#include "firmware/hex_strict.h"
#include "firmware/index_line.h"
#include "firmware/local_ftp.h"
#include "firmware/signature.h"
#include "sim/own_context.h"
#include "updater/firmware_check.h"

namespace mira {
namespace {

namespace fs = std::filesystem;

// The order here is the order of the rows. A new name needs its flag in EditionOf as well, or it
// is checked as the plain edition.
const char* const kIndexes[] = {"upg.txt", "bad.txt", "bad2.txt", "newid.txt"};

// Sets at most one edition flag; upg.txt matches none of the names and so stands for the edition
// with no flag set.
Editions EditionOf(const std::string& index) {
    Editions e;
    e.exePath = "mira-updater";
    e.editionBeta = index == "bad.txt";
    e.editionBeta2 = index == "bad2.txt";
    e.editionNewId = index == "newid.txt";
    return e;
}

// One index as the updater would take it.
struct Row {
    std::string index;
    bool absent = false;
    // A dash stands for what was never learned: CheckIndex returns early on several failures and
    // leaves the remaining columns as they are.
    std::string version = "-", file = "-", size = "-", sum = "-", indexSum = "-";
    std::string signature = "-", statement = "-";
    bool start = false;
    std::string verdict;
};

// Keeps the low 16 bits only, so 0x12345 gives "0x2345". The result is always six characters,
// which fits the buffer with its end mark.
std::string Hex4(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v & 0xFFFF);
    return text;
}

// Cuts blanks and control characters from the end only. The cast keeps bytes from 0x80 up from
// counting as negative, and so as blanks, where char is signed.
std::string Trimmed(std::string text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    return text;
}

// The words of a verdict that is not START.
std::string VerdictText(const FirmwareInHand& f) {
    // The colon comes with the detail, so a verdict without one ends cleanly.
    const std::string detail = f.detail.empty() ? "" : ": " + f.detail;
    switch (f.verdict) {
        case FirmwareVerdict::Ready:
            return "START";
        case FirmwareVerdict::NotFetched:
        case FirmwareVerdict::NoServer:
            return "not fetched" + detail;
        case FirmwareVerdict::Unreachable:
            return "the server cannot be reached" + detail;
        case FirmwareVerdict::NotDownloaded:
            return "not downloaded" + detail;
        case FirmwareVerdict::Damaged:
            return "damaged" + detail;
        case FirmwareVerdict::NotLoadable:
            return "no image the loader takes" + detail;
        case FirmwareVerdict::NoChecksum:
            return "the index gives no checksum";
        case FirmwareVerdict::SumDisagrees:
            return "the index's checksum is not the firmware's sum";
        case FirmwareVerdict::LocalRefused:
            return "refused" + detail;
        case FirmwareVerdict::NotSigned:
            return "not signed by the maker" + detail;
        case FirmwareVerdict::StatementRefused:
            return "refused by its statement" + detail;
        case FirmwareVerdict::TrustUnknown:
            return "refused: which keys to trust is unknown" + detail;
        case FirmwareVerdict::ServerRefused:
            return "refused: the server's address is not one the updater uses" + detail;
    }
    // Reached only by a value that none of the cases names; it still reads as a refusal.
    return "refused";
}

// Reads index (present in the current folder after the updater's fetch, or downloaded by the
// probe) as the updater does and fills the row.
void CheckIndex(Context& ctx, FtpClientFactory& ftp, const std::string& address,
                const std::vector<TrustedKey>& keys, const std::function<std::int64_t()>& now,
                Row& row) {
    std::string error;
    // The index alone first: an absent one is reported as absent, not as a fault.
    {
        // The probe lives in this block only, so its session object is gone before the Catalogue
        // below makes its own fetch.
        std::unique_ptr<FtpSession> probe = ftp.Connect(address, "mira-updater", error);
        if (!probe) {
            row.verdict = "the server cannot be reached: " + error;
            return;
        }
        // The prefix keeps the probe's copy apart from a file the later fetch may store under the
        // index's own name.
        const std::string probeName = "probe-" + row.index;
        const FtpError got =
            probe->GetFile(std::string(BuiltFtpFolder()) + row.index, probeName, 64u << 10);
        // Only a missing file counts as absent, which leaves the exit status alone; another
        // download error gives a verdict without START and so fails the check.
        if (got == FtpError::RemoteMissing) {
            row.absent = true;
            row.verdict = "absent";
            return;
        }
        if (got != FtpError::None) {
            row.verdict = "the index cannot be downloaded: " + probe->DescribeLastError();
            return;
        }
        // A copy that cannot be opened becomes an empty scan and goes through the same
        // IndexProblem test as a bad index.
        std::unique_ptr<std::FILE, FileCloser> f(OpenFile(probeName, "rb"));
        const IndexScan scan = f ? ScanIndex(f.get()) : IndexScan{};
        // Closes the file before it is removed.
        f.reset();
        fs::remove(probeName);
        // The columns are filled before the index is judged, so a row with a faulty index still
        // shows what could be read from it.
        if (scan.entry) {
            if (scan.entry->version) row.version = Trimmed(*scan.entry->version);
            if (scan.entry->checksum) row.indexSum = Hex4(*scan.entry->checksum);
            std::string remote;
            if (scan.entry->fileName && RemoteFileName(*scan.entry->fileName, remote))
                row.file = remote;
        }
        const std::string problem = IndexProblem(scan, row.index);
        if (!problem.empty()) {
            row.verdict = problem;
            return;
        }
    }
    Catalogue catalogue(ctx, &ftp);
    catalogue.SetServer(address);
    catalogue.SetTrustedKeys(keys);
    catalogue.SetNoRetryAfterFailure(true);
    if (now) catalogue.SetWallClock(now);
    // The flags must match the index just probed, or the fetch would be made for another edition
    // than the one this row reports.
    const Editions editions = EditionOf(row.index);
    (void)catalogue.Fetch(CatalogueUse::UpdateRun, editions);
    // The result of Fetch is dropped on purpose: the verdict comes from CheckFirmwareInHand, which
    // looks at what the catalogue now holds.
    const CatalogueResult& found = catalogue.Found();
    const FirmwareInHand f = CheckFirmwareInHand(ctx, catalogue);
    // Without keys there is nothing to judge a signature by, and both columns keep their dash.
    if (!keys.empty()) {
        row.signature = !found.signatureError.empty() ? "refused" : "signed";
        row.statement = !found.statementError.empty() ? "refused"
                        : found.statement
                            ? "holds to " + UtcText(found.statement->validUntil).substr(0, 10)
                            : "not checked";
        // "signed" above means only that no signature error was recorded. When the run stopped
        // early, say on a failed download, there is no error and no statement either, so the claim
        // is taken back here.
        if (found.signatureError.empty() && found.statementError.empty() &&
            f.verdict != FirmwareVerdict::Ready && !found.statement)
            row.signature = "not checked";
    }
    // With no firmware file on disk, ec is set and the size stays a dash.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(found.firmwarePath, ec);
    if (!ec) row.size = std::to_string(size);
    if (f.length > 0) row.sum = Hex4(f.imageSum);
    row.verdict = VerdictText(f);
    row.start = f.verdict == FirmwareVerdict::Ready;
    // The limit applies only to a row that would otherwise pass. "v2.32-beta-1" has 12 characters,
    // so it is refused and the verdict shows it cut to "v2.32-beta-".
    if (row.start && row.version.size() > 11) {
        row.start = false;
        row.verdict = "the version " + row.version + " is longer than 11 characters: the welcome " +
                      "page would show " + row.version.substr(0, 11);
    }
    // START is offered for a text whose strict reading differs only in layout; the maker still
    // hears of it, for the sum vouches for the loader path's reading alone.
    if (row.start) {
        std::ifstream in(found.firmwarePath, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        const StrictHex strict = ReadHexStrict(text);
        // A single note is enough to withdraw START; the verdict quotes the first one only.
        if (!strict.notes.empty()) {
            row.start = false;
            row.verdict = "the loader path reads it otherwise than its addresses say (" +
                          DescribeNote(strict.notes.front()) + "): fix the file";
        }
    }
}

// Iterating as unsigned char keeps bytes from 0x80 up out of the control character branch, so they
// are copied unchanged.
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void PrintRows(const std::vector<Row>& rows, bool json, std::FILE* out) {
    if (json) {
        std::fputs("[\n", out);
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            // Size and sums are written as strings, not numbers, because they may hold the dash.
            // The comma is left off after the last row, as JSON allows none there.
            std::fprintf(out,
                         "  {\"index\": %s, \"present\": %s, \"version\": %s, \"file\": %s, "
                         "\"size\": %s, \"sum\": %s, \"index_sum\": %s, \"signature\": %s, "
                         "\"statement\": %s, \"start\": %s, \"verdict\": %s}%s\n",
                         JsonText(r.index).c_str(), r.absent ? "false" : "true",
                         JsonText(r.version).c_str(), JsonText(r.file).c_str(),
                         JsonText(r.size).c_str(), JsonText(r.sum).c_str(),
                         JsonText(r.indexSum).c_str(), JsonText(r.signature).c_str(),
                         JsonText(r.statement).c_str(), r.start ? "true" : "false",
                         JsonText(r.verdict).c_str(), i + 1 < rows.size() ? "," : "");
        }
        std::fputs("]\n", out);
        return;
    }
    // The widths must stay the same as in the row format below. They pad but do not cut, so a
    // longer field pushes the rest of its line to the right; the verdict comes last and needs no
    // width.
    std::fprintf(out, "%-10s %-12s %-20s %8s %-6s %-7s %-11s %-16s %s\n", "index", "version",
                 "file", "size", "sum", "index's", "signature", "statement", "verdict");
    for (const Row& r : rows)
        std::fprintf(out, "%-10s %-12s %-20s %8s %-6s %-7s %-11s %-16s %s\n", r.index.c_str(),
                     r.version.c_str(), r.file.c_str(), r.size.c_str(), r.sum.c_str(),
                     r.indexSum.c_str(), r.signature.c_str(), r.statement.c_str(),
                     r.verdict.c_str());
}

// The address the updater would take for source: a bare folder becomes file:///folder.
std::string AddressOf(const std::string& source) {
    std::error_code ec;
    if (source.rfind("file://", 0) == 0 || !fs::is_directory(source, ec)) return source;
    return "file://" + fs::absolute(source, ec).lexically_normal().generic_string();
}

// A folder of its own for the fetches, entered while they run and removed afterwards.
class CheckFolder {
  public:
    bool Enter(std::string& why) {
        std::error_code ec;
        back_ = fs::current_path(ec);
        std::string pattern = (fs::temp_directory_path(ec) / "mira-check-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer.
        if (!mkdtemp(pattern.data())) {
            why = std::string("no temporary folder: ") + std::strerror(errno);
            return false;
        }
        // Set before the folder is entered, so that the destructor removes it even when entering
        // fails.
        folder_ = pattern;
        fs::current_path(folder_, ec);
        if (ec) why = ec.message();
        return !ec;
    }
    // Empties it between two indexes: each is read as on a fresh PC.
    void Clear() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) fs::remove_all(entry, ec);
    }
    // An empty folder_ means none was created, so there is nothing to undo. Otherwise the process
    // goes back to its earlier folder first, so that it is not left standing in one that is being
    // removed.
    ~CheckFolder() {
        std::error_code ec;
        if (folder_.empty()) return;
        fs::current_path(back_, ec);
        fs::remove_all(folder_, ec);
    }

  private:
    fs::path back_, folder_;
};

}  // namespace

bool ReadPublicKeys(const std::vector<std::string>& files, std::vector<std::string>& pems,
                    std::FILE* err) {
    for (const std::string& file : files) {
        std::error_code ec;
        std::ostringstream text;
        // A file that is missing, cannot be measured or is over 65536 bytes is not read; its text
        // stays empty and meets the same fingerprint test as any other.
        if (fs::file_size(file, ec) <= (64u << 10) && !ec)
            if (std::ifstream in{file, std::ios::binary}) text << in.rdbuf();
        if (KeyFingerprint(text.str()).empty()) {
            std::fprintf(err,
                         "%s is no readable PEM P-256 public key (make it with: openssl ec -in "
                         "maker-key.pem -pubout -out maker-pub.pem)\n",
                         file.c_str());
            return false;
        }
        // One text is appended per file, in order, and the caller relies on that. After a failure,
        // the texts of the files before it remain in pems.
        pems.push_back(text.str());
    }
    return true;
}

int RunCheckCatalogue(const CheckOptions& options, FtpClientFactory& network, std::FILE* out,
                      std::FILE* err, std::function<std::int64_t()> now) {
    std::vector<std::string> pems;
    if (!ReadPublicKeys(options.keys, pems, err)) return 2;
    std::vector<TrustedKey> keys;
    // pems began empty and got one entry per file, so index i names the same key in both lists.
    for (size_t i = 0; i < pems.size(); ++i) keys.push_back({pems[i], options.keys[i]});
    for (const std::string& pem : options.keyPems) keys.push_back({pem, "the signing key"});
    const std::string address = AddressOf(options.source);
    if (!ServerAddressUsable(address)) {
        std::fprintf(err, "--check-catalogue %s: neither a folder nor a server address (%s)\n",
                     ShowControls(options.source, false).c_str(), kServerAddressForms);
        return 2;
    }
    FtpClientByAddress ftp(network);
    CheckFolder folder;
    std::string why;
    if (!folder.Enter(why)) {
        std::fprintf(err, "--check-catalogue: %s\n", why.c_str());
        return 1;
    }
    // The updater's boxes and trace stay out of the table: the verdicts say what they said.
    std::unique_ptr<std::FILE, FileCloser> quiet(std::tmpfile());
    ConsoleWindow console({}, quiet ? quiet.get() : err);
    std::vector<Row> rows;
    // allStart begins true and absent rows never change it, so a source with no index at all would
    // pass; anyPresent catches that case.
    bool allStart = true, anyPresent = false;
    for (const char* index : kIndexes) {
        folder.Clear();
        // A new context for each index, along with the emptied folder, keeps one edition's results
        // from reaching the next.
        OwnContext own({nullptr, nullptr, &console, {}});
        Row row;
        row.index = index;
        CheckIndex(own, ftp, address, keys, now, row);
        anyPresent = anyPresent || !row.absent;
        // With upg.txt at START and the other three absent this stays true and the status is 0;
        // one present index without START makes it 1.
        allStart = allStart && (row.absent || row.start);
        rows.push_back(row);
    }
    PrintRows(rows, options.json, out);
    // Tested after the rows are printed, so the table or array appears even when each index is
    // absent.
    if (!anyPresent) {
        std::fprintf(err, "%s holds no index (%supg.txt ...): nothing to check\n", address.c_str(),
                     BuiltFtpFolder());
        return 1;
    }
    // Left out with JSON, so that out carries the array alone.
    if (!options.json)
        std::fprintf(out, "%s\n",
                     allStart ? "every present index gives owners START"
                              : "owners of a failing edition get no START: fix the catalogue");
    return allStart ? 0 : 1;
}

}  // namespace mira
