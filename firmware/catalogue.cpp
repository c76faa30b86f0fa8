#include "firmware/catalogue.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "base/context.h"
#include "base/editions.h"
#include "base/file_closer.h"
#include "base/file_open.h"
#include "base/own_files.h"
#include "firmware/ftp_client.h"
#include "firmware/index_line.h"
#include "firmware/local_firmware.h"
#include "firmware/server_address.h"

namespace mira {

const char* IndexFileName(const Editions& editions) {
    if (editions.editionBeta) return "bad.txt";
    if (editions.editionBeta2) return "bad2.txt";
    if (editions.editionNewId) return "newid.txt";
    return "upg.txt";
}

// The program file's name without its extension.
std::string Catalogue::UserAgent(const Editions& editions) const {
    std::string path = editions.exePath;
    if (path.empty() && program_) path = program_->ProgramPath();
    std::string stem = Utf8FromPath(PathFromUtf8(path).stem());
    return stem.empty() ? "mira-updater" : stem;
}

// A catalogue event for the support person who reads log.htm.
void Catalogue::TraceCatalogue(const std::string& text) {
    ctx_.trace.LogOutside((" FetchFirmwareCatalog: " + text + "\n").c_str());
}

namespace {

// An index is a few lines; a firmware text a few hundred kilobytes. Anything far larger is a
// server gone wrong, and would fill the disk.
constexpr std::uint64_t kIndexLimit = 64u << 10;
constexpr std::uint64_t kFirmwareLimit = 4u << 20;
// A DER ECDSA P-256 signature is about 72 bytes.
constexpr std::uint64_t kSignatureLimit = 4u << 10;

// Why a download failed, in the user's words; empty when it did not.
std::string DownloadFailure(FtpError result, FtpSession& session, const std::string& remote) {
    if (result == FtpError::None || result == FtpError::LocalExists) return {};
    std::string why = session.DescribeLastError();
    if (result == FtpError::RemoteMissing) why = "the server has no file " + remote + ": " + why;
    if (result == FtpError::Timeout)
        why = "the server stopped sending " + remote + " (stalled): " + why;
    return why;
}

// A file of one of the download's names that this updater did not make.
bool NotOurs(const std::string& name) {
    return NameTaken(name) && !IsOwnFile(name);
}

// A download placed under its name is ours from now on.
FtpError Recorded(FtpError result, const std::string& name) {
    if (result == FtpError::None) RecordOwnFile(name);
    return result;
}

// A firmware text ends with its end-of-file record (":00AAAA01CC"); one that does not was cut
// short somewhere, even when the server reported success.
bool EndsWithEndRecord(const char* path) {
    std::unique_ptr<std::FILE, FileCloser> f(OpenFile(path, "rb"));
    if (!f) return false;
    char tail[64];
    const long length = std::fseek(f.get(), 0, SEEK_END) == 0 ? std::ftell(f.get()) : -1;
    if (length < 0) return false;
    const long from = length > static_cast<long>(sizeof tail) ? length - sizeof tail : 0;
    std::fseek(f.get(), from, SEEK_SET);
    std::string text(tail, std::fread(tail, 1, sizeof tail, f.get()));
    while (!text.empty() && std::strchr("\r\n \t\x1a", text.back())) text.pop_back();
    const size_t start = text.find_last_of("\r\n") + 1;  // npos + 1 == 0
    const std::string last = text.substr(start);
    return last.size() == 11 && last.compare(0, 3, ":00") == 0 && last.compare(7, 2, "01") == 0;
}

// A whole file's bytes (path in UTF-8); nullopt when it cannot be read or is over limit.
std::optional<std::string> ReadBounded(const std::string& path, std::uintmax_t limit) {
    const std::filesystem::path p = PathFromUtf8(path);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return std::nullopt;
    return bytes;
}

// Whether one of keys signed data with signature; otherwise error says why in a few words
// ("NAME.sig: the signature does not match") and the log says it with the keys' fingerprints.
// why: a reason found before any check (the signature could not be had).
bool JudgeSignature(TraceLogger& trace, const std::vector<TrustedKey>& keys,
                    const std::string& file, const std::string& sigName,
                    const std::optional<std::string>& data,
                    const std::optional<std::string>& signature, std::string why,
                    std::string& error, std::string* signer) {
    std::string fingerprints;
    for (const TrustedKey& key : keys) {
        const std::string fp = KeyFingerprint(key.pem);
        fingerprints += (fingerprints.empty() ? "" : ", ") +
                        (fp.empty() ? "an unusable key from " + key.origin : fp);
    }
    if (why.empty() && !data) why = file + " cannot be read";
    if (why.empty() && signature) {
        for (const TrustedKey& key : keys) {
            std::string reason;
            if (VerifySignature(*data, *signature, key.pem, reason)) {
                if (signer) *signer = KeyFingerprint(key.pem);
                // The file's name and the key's path are outside words.
                trace.LogOutside((" " + file + ": signed by the maker's key " +
                                  KeyFingerprint(key.pem) + " (" + key.origin + ")\n")
                                     .c_str());
                return true;
            }
            // An unusable key says least: another key's reason is preferred.
            if (why.empty() || why == "the key is no P-256 public key") why = reason;
        }
    }
    error = sigName + ": " + why;
    trace.LogOutside((" " + file + " is not signed by the maker (" + error + "; trusted keys " +
                      fingerprints + "): nothing is written to the adapter\n")
                         .c_str());
    return false;
}

}  // namespace

bool Catalogue::SignedByMaker(FtpSession& session, const std::string& remote,
                              const std::string& local, std::string* signer, std::string* error) {
    const std::string sigRemote = remote + ".sig";
    const std::string sigLocal = local + ".sig";
    RemoveFile(sigLocal);  // ours, left by an earlier run
    const FtpError result = session.GetFile(sigRemote, sigLocal, kSignatureLimit);
    std::string why = result == FtpError::SizeBound ? "larger than a signature (over 4 KiB)"
                                                    : DownloadFailure(result, session, sigRemote);
    std::optional<std::string> signature;
    if (why.empty()) signature = ReadBounded(sigLocal, kSignatureLimit);
    if (why.empty() && !signature) why = "the downloaded signature cannot be read";
    RemoveFile(sigLocal);
    const std::string name = Utf8FromPath(PathFromUtf8(sigRemote).filename());
    return JudgeSignature(ctx_.trace, keys_, remote, name, ReadBounded(local, kFirmwareLimit),
                          signature, why, error ? *error : found_.signatureError, signer);
}

bool Catalogue::LocalSignedByMaker(const std::string& path) {
    const std::string sigPath = path + ".sig";
    const std::filesystem::path p = PathFromUtf8(sigPath);
    std::error_code ec;
    std::string why;
    if (!std::filesystem::exists(p, ec))
        why = "there is no signature file beside it";
    else if (std::filesystem::file_size(p, ec) > kSignatureLimit || ec)
        why = "larger than a signature (over 4 KiB)";
    const std::optional<std::string> signature = ReadBounded(sigPath, kSignatureLimit);
    if (why.empty() && !signature) why = "cannot be read";
    return JudgeSignature(ctx_.trace, keys_, "--firmware " + path, Utf8FromPath(p.filename()),
                          ReadBounded(path, kFirmwareLimit), signature, why, found_.signatureError,
                          nullptr);
}

void Catalogue::ResetFound() {
    found_ = CatalogueResult{};
    outcome_ = Outcome::Failed;
    done_ = false;
    refetch_ = false;
    fetching_ = false;
    noRetry_ = false;
}

void Catalogue::Settle(const CatalogueResult& found, bool done) {
    found_ = found;
    outcome_ =
        found.downloadError.empty() && found.signatureError.empty() && found.statementError.empty()
            ? Outcome::Done
            : Outcome::Failed;
    done_ = done;
}

void Catalogue::Forget(const Editions& editions) {
    if (fetching_) return;
    RemoveOwnFile(IndexFileName(editions));
    RemoveOwnFile("tmp.hex");
    found_ = CatalogueResult{};
    outcome_ = Outcome::Failed;
    done_ = false;
    refetch_ = false;
}

Outcome Catalogue::Fetch(CatalogueUse use, const Editions& editions) {
    // The downloads dispatch window messages: a paint or a click meanwhile must not start a
    // second fetch into the same files.
    if (fetching_) return Outcome::Failed;
    if (done_) {
        if (!refetch_ || use == CatalogueUse::WelcomePage) return outcome_;
        // Neither download replaces an existing file: ours go first, the user's stay.
        RemoveOwnFile(IndexFileName(editions));
        RemoveOwnFile("tmp.hex");
        done_ = false;
    }
    refetch_ = false;
    found_.signatureError.clear();
    found_.statementError.clear();
    found_.statement.reset();
    // A call made while this one shows a box finds nothing in place yet.
    outcome_ = Outcome::Failed;
    outcome_ = FetchAnew(use, editions);
    return outcome_;
}

Outcome Catalogue::FetchAnew(CatalogueUse use, const Editions& editions) {
    if (!refusal_.empty()) {
        done_ = true;
        found_.reach = CatalogueReach::Refused;
        found_.downloadError = refusal_;
        ctx_.trace.LogOutside((" FetchFirmwareCatalog: refused: " + refusal_ + "\n").c_str());
        return Outcome::Failed;
    }
    if (!localFirmware_.empty()) {
        found_.reach = CatalogueReach::LocalFile;
        done_ = true;
        if (!keys_.empty() && !LocalSignedByMaker(localFirmware_)) {
            RemoveFile("tmp.hex");  // ours: a copy from an earlier start goes too
            return Outcome::Failed;
        }
        return UseLocalFirmware(ctx_, localFirmware_, found_.expectedSum, found_.downloadError)
                   ? Outcome::Done
                   : Outcome::Failed;
    }
    if (!ftp_) return Outcome::Failed;  // no FTP client at all: nothing was tried
    if (server_.empty()) {
        // A build without a default server: the welcome page says how to give one.
        done_ = true;
        found_.reach = CatalogueReach::NoServer;
        ctx_.trace.Log(" FetchFirmwareCatalog: no firmware server is set\n");
        return Outcome::Failed;
    }
    if (!ServerAddressUsable(server_)) {
        // A settings line the updater cannot use is never passed over for another source.
        done_ = true;
        found_.reach = CatalogueReach::ServerRefused;
        found_.downloadError =
            serverRefusal_.empty() ? ServerAddressRefusal(server_) : serverRefusal_;
        ctx_.trace.LogOutside(
            (" FetchFirmwareCatalog: refused: " + found_.downloadError + "\n").c_str());
        return Outcome::Failed;
    }
    ctx_.progress.Report(UpdateStage::Downloading);
    struct StageEnds {
        ProgressSink& progress;
        ~StageEnds() { progress.Report(UpdateStage::Idle); }
    } stageEnds{ctx_.progress};
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy{fetching_};
    found_.downloadError.clear();
    return FetchFromServer(use, editions);
}

Outcome Catalogue::FetchFromServer(CatalogueUse use, const Editions& editions) {
    std::string error;
    std::unique_ptr<FtpSession> session = ftp_->Connect(server_, UserAgent(editions), error);
    if (!session) {
        // Set before the box: its event loop may paint the welcome page, which calls again.
        done_ = true;
        found_.reach = CatalogueReach::Unreachable;
        TraceCatalogue("cannot connect to " + server_ + ": " + error);
        found_.downloadError = error;
        const std::string text =
            "The firmware server " + server_ + " could not be reached: " + error;
        ctx_.notices.ShowUnownedError(text.c_str(), FailureCause::ServerUnreachable);
        return Outcome::Failed;
    }
    found_.reach = CatalogueReach::Reached;
    const std::optional<IndexEntry> entry = ReadIndex(session, editions);
    if (!entry) return Outcome::Failed;

    if (entry->version) {
        std::string& version = found_.catalogueVersion;
        version = entry->version->c_str();
        while (!version.empty() && static_cast<unsigned char>(version.back()) <= ' ')
            version.pop_back();  // the last field of an index line keeps its line end
    }
    // Eleven bytes: a longer version is cut, as it always was on the welcome page.
    if (use == CatalogueUse::WelcomePage && entry->version)
        found_.version = std::string(entry->version->c_str()).substr(0, 11);
    if (entry->checksum) found_.expectedSum = *entry->checksum;
    if (!entry->fileName) return Outcome::Failed;
    const bool ready = DownloadFirmware(*session, *entry->fileName);
    done_ = true;
    return ready ? Outcome::Done : Outcome::Failed;
}

std::optional<IndexEntry> Catalogue::ReadIndex(std::unique_ptr<FtpSession>& session,
                                               const Editions& editions) {
    // A copy left by an earlier run is read when the download fails; the failure is traced.
    const char* index = IndexFileName(editions);
    const std::string indexRemote = std::string(BuiltFtpFolder()) + index;
    // A file of the user's under that name is neither replaced nor read as the list.
    const std::string indexError =
        NotOurs(index)
            ? LeftAloneText({index})
            : DownloadFailure(Recorded(session->GetFile(indexRemote, index, kIndexLimit), index),
                              *session, indexRemote);
    if (!indexError.empty()) TraceCatalogue(index + std::string(": ") + indexError);

    std::unique_ptr<std::FILE, FileCloser> file(NotOurs(index) ? nullptr : OpenFile(index, "rb"));
    if (!file) {
        done_ = noRetry_;
        found_.downloadError = indexError.empty()
                                   ? std::string("the firmware list ") + index + " cannot be read"
                                   : indexError;
        session.reset();  // not held open while the box waits for the user
        const std::string text =
            "fail to open index file" + (indexError.empty() ? "" : "\n" + indexError);
        ctx_.notices.ShowUnownedError(text.c_str(), FailureCause::NoIndex);
        return std::nullopt;
    }
    // Nothing of an index the maker did not sign is read.
    std::string indexSigner;
    if (!keys_.empty() && !SignedByMaker(*session, indexRemote, index, &indexSigner)) {
        file.reset();
        RemoveFile(index);  // ours, and not to be read again
        done_ = true;
        return std::nullopt;
    }
    const IndexScan scan = ScanIndex(file.get());
    file.reset();
    // A signed index is taken only with its statement: neither a replay nor a frozen mirror
    // turns owners back.
    if (!keys_.empty() && !StatementHolds(*session, indexRemote, index, scan, indexSigner)) {
        RemoveFile(index);
        done_ = true;
        return std::nullopt;
    }
    // Named here, where it is known: the firmware's reading later only finds no file.
    const std::string problem = IndexProblem(scan, index);
    if (!problem.empty()) {
        found_.downloadError = problem;
        TraceCatalogue(problem);
        done_ = noRetry_;
    }
    return scan.entry;
}

bool Catalogue::DownloadFirmware(FtpSession& session, const std::string& fileName) {
    std::string remote;
    if (!RemoteFileName(fileName, remote)) {
        ctx_.trace.Log(
            " FetchFirmwareCatalog: the firmware name in the index holds a control "
            "character; not downloaded\n");
        return false;
    }
    const char* path = found_.firmwarePath.c_str();
    const bool notOurs = NotOurs(path);
    const FtpError result = notOurs ? FtpError::LocalExists
                                    : Recorded(session.GetFile(remote, path, kFirmwareLimit), path);
    std::string& why = found_.downloadError;
    why = notOurs ? LeftAloneText({path}) : DownloadFailure(result, session, remote);
    if (result == FtpError::None && !EndsWithEndRecord(path)) {
        // Ours, just written: an incomplete text must not be taken for the firmware.
        RemoveOwnFile(path);
        why = remote +
              " ends without its end-of-file record: the download is incomplete (the "
              "connection may have closed early)";
    }
    if (!why.empty()) {
        TraceCatalogue(why);
        return false;
    }
    // A firmware text the maker did not sign does not stay where the loader path reads it.
    std::string signer;
    if (!keys_.empty() && !SignedByMaker(session, remote, path, &signer)) {
        RemoveFile(path);
        return false;
    }
    // The statement binds the file by its size and SHA-256, not by the 16-bit sum alone.
    if (found_.statement) {
        const std::optional<std::string> bytes = ReadBounded(path, kFirmwareLimit);
        StatementRefusal refusal =
            bytes ? JudgeFirmware(*found_.statement, remote, *bytes, signer, ReadTakenStatements())
                  : StatementRefusal{remote, "cannot be read", ""};
        if (refusal.key.empty()) refusal.key = signer;
        if (refusal.refused()) {
            RefuseByStatement(refusal);
            RemoveFile(path);
            return false;
        }
    }
    return true;
}

void Catalogue::RefuseByStatement(const StatementRefusal& refusal) {
    found_.statement.reset();
    found_.statementError = refusal.file + ": " + refusal.reason;
    std::string key;
    for (const TrustedKey& k : keys_)
        if (!refusal.key.empty() && KeyFingerprint(k.pem) == refusal.key)
            key = "; key " + refusal.key + " (" + k.origin + ")";
    if (key.empty() && !refusal.key.empty()) key = "; key " + refusal.key;
    // The file's name and the key's path are outside words.
    ctx_.trace.LogOutside((" " + refusal.file + " refused by the catalogue statement (" +
                           refusal.reason + key + "): nothing is written to the adapter\n")
                              .c_str());
}

bool Catalogue::StatementHolds(FtpSession& session, const std::string& indexRemote,
                               const std::string& local, const IndexScan& scan,
                               const std::string& indexSigner) {
    const std::string metaRemote = indexRemote + ".meta";
    const std::string metaLocal = local + ".meta";
    const std::string metaName = local + ".meta";
    RemoveFile(metaLocal);  // ours, left by an earlier run
    const FtpError result = session.GetFile(metaRemote, metaLocal, kStatementLimit);
    std::string why = result == FtpError::SizeBound ? "larger than a statement (over 16 KiB)"
                                                    : DownloadFailure(result, session, metaRemote);
    if (result == FtpError::RemoteMissing)
        why = "there is no signed statement beside the index (the server has no file " +
              metaRemote + ")";
    const std::optional<std::string> text =
        why.empty() ? ReadBounded(metaLocal, kStatementLimit) : std::nullopt;
    if (why.empty() && !text) why = "the downloaded statement cannot be read";
    if (!why.empty()) {
        RemoveFile(metaLocal);
        RefuseByStatement({metaName, why, ""});
        return false;
    }
    std::string statementSigner;
    const bool signedByMaker =
        SignedByMaker(session, metaRemote, metaLocal, &statementSigner, &found_.statementError);
    RemoveFile(metaLocal);
    if (!signedByMaker) return false;
    std::optional<CatalogueStatement> statement = ParseStatement(*text, why);
    if (!statement) {
        RefuseByStatement({metaName, "the statement is malformed (" + why + ")", ""});
        return false;
    }
    StatementFacts facts;
    facts.indexName = local;
    const std::optional<std::string> index = ReadBounded(local, kIndexLimit);
    if (index) {
        facts.indexSize = index->size();
        facts.indexSha256 = Sha256Hex(*index);
    }
    if (scan.entry && scan.entry->version) {
        std::string version = scan.entry->version->c_str();
        while (!version.empty() && static_cast<unsigned char>(version.back()) <= ' ')
            version.pop_back();
        facts.version = version;
    }
    std::string remote;
    if (scan.entry && scan.entry->fileName && RemoteFileName(*scan.entry->fileName, remote))
        facts.fileName = remote;
    facts.indexSigner = indexSigner;
    facts.statementSigner = statementSigner;
    facts.now = now_ ? now_() : WallClockNow();
    StatementRefusal refusal = JudgeStatement(*statement, facts, ReadTakenStatements());
    if (refusal.key.empty()) refusal.key = statementSigner;  // the log names the key it holds
    if (refusal.refused()) {
        RefuseByStatement(refusal);
        return false;
    }
    ctx_.trace.LogOutside((" " + metaName + ": issued " + UtcText(statement->issued) +
                           ", valid until " + UtcText(statement->validUntil) +
                           (statement->lowest.empty() ? "" : ", lowest " + statement->lowest) +
                           "\n")
                              .c_str());
    found_.statement = std::move(statement);
    return true;
}

void Catalogue::TakeStatement() {
    if (found_.statement) RecordTakenStatement(ctx_.trace, *found_.statement);
}

void Catalogue::StopFetching() {
    if (ftp_) ftp_->Stop();
}

}  // namespace mira
