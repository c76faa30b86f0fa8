// The online firmware catalogue: the current firmware, its version and its expected checksum.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/editions.h"
#include "base/progress.h"
#include "firmware/build_config.h"
#include "firmware/catalogue_statement.h"
#include "firmware/index_line.h"
#include "firmware/signature.h"

namespace mira {

// What the last catalogue fetch found out about the firmware server (the welcome page says it).
enum class CatalogueReach : int32_t {
    NotTried,
    NoServer,     // none is set: nothing was tried
    Unreachable,  // connecting or logging in failed
    Reached,
    LocalFile,      // --firmware: no server asked
    Refused,        // trust could not be established (RefuseFetches): nothing was tried
    ServerRefused,  // the server's address is in a form the updater does not use: not tried
};

// What the catalogue found: the version to show, the sum the loader's final check compares, and
// where the firmware text is.
struct CatalogueResult {
    std::string version;       // the index entry's version, at most 11 bytes as the index has it
    uint32_t expectedSum = 0;  // a 16-bit value: the loader's final checksum; 0 when none is known
    // The firmware text the loader path reads; absent when its download failed (downloadError
    // says why) or the index named none.
    std::string firmwarePath = "tmp.hex";
    std::string downloadError;  // the server's or the system's words; empty when it succeeded
    // With a trusted key: why a file's signature was refused ("upg.txt.sig: the signature does
    // not match"); the refused files are removed. Empty when none was refused.
    std::string signatureError;
    // With a trusted key: why the signed statement beside the index refused the catalogue
    // ("upg.txt.meta: the statement has expired ..."); empty when it holds.
    std::string statementError;
    // The statement that held, taken by TakeStatement once an update or a station start accepts
    // the firmware.
    std::optional<CatalogueStatement> statement;
    // The index entry's whole version, whatever the use of the fetch (the older-version guard
    // compares it); empty when the index gave none.
    std::string catalogueVersion;
    CatalogueReach reach = CatalogueReach::NotTried;
};

// Why a fetch is made: the welcome page wants the version; an update run wants the firmware.
enum class CatalogueUse { WelcomePage, UpdateRun };

struct Context;
class FtpClientFactory;
class FtpSession;
class ProgramShell;

// The index file of the running edition: "upg.txt", "bad.txt", "bad2.txt" or "newid.txt".
const char* IndexFileName(const Editions& editions);

// The online firmware catalogue (or the --firmware file standing in for it): fetched once, then
// asked again by every paint of the welcome page and by every update run. It belongs to the thread
// of its run, as its context does (a station fetches on its own thread; its units download
// nothing).
class Catalogue {
  public:
    // Traces, shows its notices and reports its progress through ctx; downloads through ftp (none:
    // nothing is tried). The user agent is the program file's name (the editions' path, else
    // program's; none: "mira-updater").
    Catalogue(Context& ctx, FtpClientFactory* ftp, ProgramShell* program = nullptr)
        : ctx_(ctx), ftp_(ftp), program_(program) {}
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // Connects to the firmware server, downloads the index of the running edition ("upg.txt",
    // "bad.txt", "bad2.txt", "newid.txt"; the program file's name is the user agent), reads this
    // product's entry and downloads the firmware it names as "tmp.hex"; the version is taken only
    // by a welcome page's fetch. Once a fetch is done, returns what it returned; while one is
    // running (it dispatches window messages while a download waits, so a paint may call again),
    // returns Failed at once. Done when the firmware text is in place; Failed when it is not:
    // Found() says why (the server not reached, no index, no usable line, a failed download, a
    // refused signature) and the user has been shown a box where one is due. Each failure is
    // traced with its cause. An index over 64 KiB and a firmware text over 4 MiB are refused; a
    // firmware text that does not end with its end-of-file record is removed as incomplete.
    Outcome Fetch(CatalogueUse use, const Editions& editions);

    // What the fetches found so far.
    const CatalogueResult& Found() const { return found_; }

    // True once a fetch has finished (successful or not): later fetches return at once.
    bool Done() const { return done_; }

    // Back to its start: nothing found, no fetch done; the settings (the server, a --firmware
    // file, the trusted keys) stay.
    void ResetFound();

    // Takes found as what earlier fetches found; with done, later fetches return it at once
    // (tests that need no server).
    void Settle(const CatalogueResult& found, bool done = true);

    // The downloaded firmware could not be used (missing, unreadable or refused): the next fetch
    // of an update run deletes the local index and "tmp.hex" and asks the server again, even
    // though a fetch is done. The welcome page's own fetches are not affected.
    void RefetchNextRun() { refetch_ = true; }

    // Forgets what was found and deletes the local index and "tmp.hex" (both ours), so that the
    // next fetch asks again: "Try again", or another server or firmware file chosen in the
    // window. Nothing happens while a fetch runs.
    void Forget(const Editions& editions);

    // A run without a window: a fetch that found no index, or no usable line in it, is not made
    // again by the run's later fetches, so its notice comes once and its wait counts once. (A
    // window's START asks the server again: the user may have mended the network meanwhile.)
    void SetNoRetryAfterFailure(bool noRetry) { noRetry_ = noRetry; }

    // True while a fetch runs (its downloads dispatch window messages meanwhile).
    bool Fetching() const { return fetching_; }
    // The program is ending: a fetch that waits for the server now stops soon, and no later one
    // reaches it (the FTP client's Stop).
    void StopFetching();

    // The firmware server, in one of the forms of firmware/server_address.h. Starts as the
    // build's default. An address in another form (a settings line's) is kept, and every fetch
    // from it fails at once (reach ServerRefused) with why: the words that name the line, or
    // when empty the address's own refusal.
    void SetServer(const std::string& address, std::string why = {}) {
        server_ = address;
        serverRefusal_ = std::move(why);
    }
    const std::string& Server() const { return server_; }

    // --firmware FILE: a local Intel HEX file in place of the server (an absolute path; empty:
    // the server as usual).
    void SetLocalFirmware(const std::string& path) { localFirmware_ = path; }
    const std::string& LocalFirmware() const { return localFirmware_; }

    // The maker's keys the files must be signed by ("FILE.sig" beside each file, the index's and
    // the firmware's; "FILE.sig" beside a --firmware FILE): with none, nothing is checked.
    void SetTrustedKeys(std::vector<TrustedKey> keys) { keys_ = std::move(keys); }
    const std::vector<TrustedKey>& TrustedKeys() const { return keys_; }

    // The time the statements are judged at (seconds since 1970, UTC); the system's clock unless
    // set.
    void SetWallClock(std::function<std::int64_t()> now) { now_ = std::move(now); }

    // Records the statement the last fetch accepted in the working folder (kTakenStatementsFile):
    // from now on a statement issued before it is refused here, and the keys it revokes stay
    // revoked. Nothing happens without one.
    void TakeStatement();

    // Which keys to trust is unknown (a settings file that may name them cannot be read): every
    // fetch fails at once, the server and the firmware file untouched, with why as the reach's
    // words (found's downloadError). Empty why: fetches as usual.
    void RefuseFetches(std::string why) { refusal_ = std::move(why); }
    const std::string& Refusal() const { return refusal_; }

  private:
    std::string UserAgent(const Editions& editions) const;
    void TraceCatalogue(const std::string& text);
    Outcome FetchAnew(CatalogueUse use, const Editions& editions);
    Outcome FetchFromServer(CatalogueUse use, const Editions& editions);
    // Downloads and reads the index: its entry for this product, or none after the failure is
    // traced (and shown when no index could be read; the session is closed first).
    std::optional<IndexEntry> ReadIndex(std::unique_ptr<FtpSession>& session,
                                        const Editions& editions);
    // Downloads the firmware text the entry names; false after its failure is traced.
    bool DownloadFirmware(FtpSession& session, const std::string& fileName);
    // Downloads remote + ".sig" in session and checks local's bytes against it; false with
    // found_.signatureError set (and traced with the keys' fingerprints) when no key signed it.
    // signer: the fingerprint of the key that signed it; error: where the reason goes (the
    // signature's, else the statement's).
    bool SignedByMaker(FtpSession& session, const std::string& remote, const std::string& local,
                       std::string* signer = nullptr, std::string* error = nullptr);
    // With a trusted key: downloads the statement beside the index (and its signature) and judges
    // it against the index at local; false with found_.statementError set (and traced) when it
    // refuses the catalogue.
    bool StatementHolds(FtpSession& session, const std::string& indexRemote,
                        const std::string& local, const IndexScan& scan,
                        const std::string& indexSigner);
    // Says in found_.statementError and in the log why the statement refused the catalogue.
    void RefuseByStatement(const StatementRefusal& refusal);
    // The same for a --firmware FILE and its FILE.sig beside it.
    bool LocalSignedByMaker(const std::string& path);

    Context& ctx_;
    FtpClientFactory* const ftp_;
    ProgramShell* const program_;
    CatalogueResult found_;
    Outcome outcome_ = Outcome::Failed;  // what the last fetch returned
    bool done_ = false;
    bool refetch_ = false;
    bool fetching_ = false;
    bool noRetry_ = false;
    std::string server_ = BuiltFtpServer();
    std::string localFirmware_;
    std::vector<TrustedKey> keys_;
    std::function<std::int64_t()> now_;
    std::string refusal_;
    std::string serverRefusal_;
};

}  // namespace mira
