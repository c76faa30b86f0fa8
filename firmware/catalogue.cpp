#include "firmware/catalogue.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/editions.h"
#include "base/file_closer.h"
#include "base/file_open.h"
#include "base/notice.h"
#include "base/own_files.h"
#include "base/platform.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "firmware/ftp_client.h"
#include "firmware/index_line.h"
#include "firmware/local_firmware.h"

namespace mira {

namespace {

const char* IndexFileName(const Editions& editions) {
    if (editions.editionBeta) return "bad.txt";
    if (editions.editionBeta2) return "bad2.txt";
    if (editions.editionNewId) return "newid.txt";
    return "upg.txt";
}

// The program file's name without its extension.
std::string UserAgent(const Editions& editions) {
    std::string path = editions.exePath;
    if (path.empty() && platform().window) path = platform().window->ProgramPath();
    std::string stem = Utf8FromPath(PathFromUtf8(path).stem());
    return stem.empty() ? "mira-updater" : stem;
}

// An index is a few lines; a firmware text a few hundred kilobytes. Anything far larger is a
// server gone wrong, and would fill the disk.
constexpr std::uint64_t kIndexLimit = 64u << 10;
constexpr std::uint64_t kFirmwareLimit = 4u << 20;

// A catalogue event for the support person who reads log.htm.
void TraceCatalogue(const std::string& text) {
    TraceOutside(" FetchFirmwareCatalog: " + text + "\n");
}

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

}  // namespace

void Catalogue::Settle(const CatalogueResult& found, bool done) {
    found_ = found;
    done_ = done;
}

void Catalogue::Forget(const Editions& editions) {
    if (fetching_) return;
    RemoveOwnFile(IndexFileName(editions));
    RemoveOwnFile("tmp.hex");
    found_ = CatalogueResult{};
    done_ = false;
    refetch_ = false;
}

int Catalogue::Fetch(CatalogueUse use, const Editions& editions) {
    // The downloads dispatch window messages: a paint or a click meanwhile must not start a
    // second fetch into the same files.
    if (fetching_) return 1;
    if (done_) {
        if (!refetch_ || use == CatalogueUse::WelcomePage) return 1;
        // Neither download replaces an existing file: ours go first, the user's stay.
        RemoveOwnFile(IndexFileName(editions));
        RemoveOwnFile("tmp.hex");
        done_ = false;
    }
    refetch_ = false;
    if (!localFirmware_.empty()) {
        found_.reach = CatalogueReach::LocalFile;
        done_ = true;
        return UseLocalFirmware(localFirmware_, found_.expectedSum, found_.downloadError);
    }
    FtpClientFactory* ftp = platform().ftp;
    if (!ftp) return 0;  // no FTP client at all: nothing was tried
    if (server_.empty()) {
        // A build without a default server: the welcome page says how to give one.
        done_ = true;
        found_.reach = CatalogueReach::NoServer;
        TraceLog(" FetchFirmwareCatalog: no firmware server is set\n");
        return 0;
    }
    ReportProgress(UpdateStage::Downloading);
    struct StageEnds {
        ~StageEnds() { ReportProgress(UpdateStage::Idle); }
    } stageEnds;
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy{fetching_};
    found_.downloadError.clear();
    return FetchFromServer(use, editions);
}

int Catalogue::FetchFromServer(CatalogueUse use, const Editions& editions) {
    std::string error;
    std::unique_ptr<FtpSession> session =
        platform().ftp->Connect(server_, UserAgent(editions), error);
    if (!session) {
        // Set before the box: its event loop may paint the welcome page, which calls again.
        done_ = true;
        found_.reach = CatalogueReach::Unreachable;
        TraceCatalogue("cannot connect to " + server_ + ": " + error);
        found_.downloadError = error;
        const std::string text =
            "The firmware server " + server_ + " could not be reached: " + error;
        ShowUnownedError(text.c_str());
        return 0;
    }

    found_.reach = CatalogueReach::Reached;
    // A copy left by an earlier run is read when the download fails; the failure is traced.
    const char* index = IndexFileName(editions);
    const std::string indexRemote = std::string(MIRA_FTP_FOLDER) + index;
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
        ShowUnownedError(text.c_str());
        return 1;
    }
    const IndexScan scan = ScanIndex(file.get());
    file.reset();
    // Named here, where it is known: the firmware's reading later only finds no file.
    const std::string problem = IndexProblem(scan, index);
    if (!problem.empty()) {
        found_.downloadError = problem;
        TraceCatalogue(problem);
    }
    const std::optional<IndexEntry>& entry = scan.entry;
    if (!problem.empty()) done_ = noRetry_;
    if (!entry) return 1;

    // Eleven bytes: a longer version is cut, as it always was on the welcome page.
    if (use == CatalogueUse::WelcomePage && entry->version)
        found_.version = std::string(entry->version->c_str()).substr(0, 11);
    if (entry->checksum) found_.expectedSum = *entry->checksum;
    if (!entry->fileName) return 1;

    std::string remote;
    if (RemoteFileName(*entry->fileName, remote)) {
        const char* path = found_.firmwarePath.c_str();
        const bool notOurs = NotOurs(path);
        const FtpError result =
            notOurs ? FtpError::LocalExists
                    : Recorded(session->GetFile(remote, path, kFirmwareLimit), path);
        std::string& why = found_.downloadError;
        why = notOurs ? LeftAloneText({path}) : DownloadFailure(result, *session, remote);
        if (result == FtpError::None && !EndsWithEndRecord(path)) {
            // Ours, just written: an incomplete text must not be taken for the firmware.
            RemoveOwnFile(path);
            why = remote +
                  " ends without its end-of-file record: the download is incomplete (the "
                  "connection may have closed early)";
        }
        if (!why.empty()) TraceCatalogue(why);
    } else {
        TraceLog(
            " FetchFirmwareCatalog: the firmware name in the index holds a control "
            "character; not downloaded\n");
    }
    done_ = true;
    return 1;
}

}  // namespace mira
