#include "firmware/catalogue.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/base_state.h"
#include "base/file_closer.h"
#include "base/notice.h"
#include "base/platform.h"
#include "base/trace_log.h"
#include "base/update_progress.h"
#include "firmware/ftp_client.h"
#include "firmware/index_line.h"

namespace mira {

CatalogueState catalogueState;

namespace {

std::string& ServerSetting() {
    static std::string server = MIRA_FTP_SERVER;
    return server;
}

const char* IndexFileName() {
    if (baseState.editionBeta) return "bad.txt";
    if (baseState.editionBeta2) return "bad2.txt";
    if (baseState.editionNewId) return "newid.txt";
    return "upg.txt";
}

// The program file's name without its extension.
std::string UserAgent() {
    std::string path = baseState.exePath;
    if (path.empty() && platform().window) path = platform().window->ProgramPath();
    std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? "mira-updater" : stem;
}

}  // namespace

void SetCatalogueServer(const std::string& address) {
    ServerSetting() = address;
}

const std::string& CatalogueServer() {
    return ServerSetting();
}

void RefetchFirmwareNextRun() {
    catalogueState.refetchFirmware = 1;
}

int FetchFirmwareCatalog() {
    if (catalogueState.catalogueDone) {
        if (!catalogueState.refetchFirmware || catalogueState.versionWanted) return 1;
        // Both files are ours, and neither download replaces an existing file.
        std::remove(IndexFileName());
        std::remove("tmp.hex");
        catalogueState.catalogueDone = 0;
    }
    catalogueState.refetchFirmware = 0;
    FtpClientFactory* ftp = platform().ftp;
    if (!ftp) return 0;  // no FTP client at all: nothing was tried
    if (CatalogueServer().empty()) {
        // A build without a default server: the welcome page says how to give one.
        catalogueState.catalogueDone = 1;
        catalogueState.catalogueReach = CatalogueReach::NoServer;
        TraceLog(" FetchFirmwareCatalog: no firmware server is set\n");
        return 0;
    }
    ReportProgress(UpdateStage::Downloading);
    struct StageEnds {
        ~StageEnds() { ReportProgress(UpdateStage::Idle); }
    } stageEnds;

    std::string error;
    std::unique_ptr<FtpSession> session = ftp->Connect(CatalogueServer(), UserAgent(), error);
    if (!session) {
        // Set before the box: its event loop may paint the welcome page, which calls again.
        catalogueState.catalogueDone = 1;
        catalogueState.catalogueReach = CatalogueReach::Unreachable;
        ShowUnownedError(error.c_str());
        return 0;
    }

    catalogueState.catalogueReach = CatalogueReach::Reached;
    // A failed download is not looked at: a copy left by an earlier run is read instead.
    const char* index = IndexFileName();
    session->GetFile(std::string(MIRA_FTP_FOLDER) + index, index);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(index, "rb"));
    if (!file) {
        session.reset();  // not held open while the box waits for the user
        ShowUnownedError("fail to open index file");
        return 1;
    }
    const std::optional<IndexEntry> entry = FindProductEntry(file.get());
    file.reset();
    if (!entry) return 1;

    if (catalogueState.versionWanted && entry->version) {
        // Twelve bytes with the terminator: a longer version is cut.
        std::snprintf(catalogueState.latestVersion, sizeof catalogueState.latestVersion, "%s",
                      entry->version->c_str());
    }
    if (entry->checksum) catalogueState.expectedChecksum = *entry->checksum;
    if (!entry->fileName) return 1;

    std::string remote;
    if (RemoteFileName(*entry->fileName, remote)) {
        session->GetFile(remote, "tmp.hex");
    } else {
        TraceLog(
            " FetchFirmwareCatalog: the firmware name in the index holds a control "
            "character; not downloaded\n");
    }
    catalogueState.catalogueDone = 1;
    return 1;
}

}  // namespace mira
