// The online firmware catalogue: the current firmware, its version and its expected checksum.
#pragma once

#include <cstdint>
#include <string>

namespace mira {

// What the last catalogue fetch found out about the firmware server (the welcome page says it).
enum class CatalogueReach : int32_t {
    NotTried,
    NoServer,     // none is set: nothing was tried
    Unreachable,  // connecting or logging in failed
    Reached,
    LocalFile,  // --firmware: no server asked
};

// What the catalogue found, and whether it has been fetched.
struct CatalogueState {
    int32_t catalogueDone = 0;
    int32_t refetchFirmware = 0;  // the download was unusable: the next update run fetches again
    int32_t versionWanted = 0;    // set while the welcome page asks for the version
    char latestVersion[12] = {};
    uint32_t expectedChecksum = 0;  // a 16-bit value: the loader's final checksum
    CatalogueReach catalogueReach = CatalogueReach::NotTried;
};

extern CatalogueState catalogueState;

// Connects to the firmware server, downloads the index of the running edition ("upg.txt",
// "bad.txt", "bad2.txt", "newid.txt"), reads this product's entry and downloads the firmware it
// names as "tmp.hex"; sets latestVersion (only while versionWanted is set) and expectedChecksum.
// Does nothing once catalogueDone is set, or while a fetch is running (it dispatches window
// messages while a download waits, so a paint may call again). Returns 0 when connecting failed
// (the user has been shown why), 1 otherwise. Each failure is traced with its cause. An index
// over 64 KiB and a firmware text over 4 MiB are refused; a firmware text that does not end with
// its end-of-file record is removed as incomplete.
int FetchFirmwareCatalog();

// The downloaded firmware could not be used (missing, unreadable or refused): the next fetch of
// an update run (versionWanted clear) deletes the local index and "tmp.hex" and asks the server
// again, even though catalogueDone is set. The welcome page's own fetches are not affected.
void RefetchFirmwareNextRun();

// True while a fetch runs (its downloads dispatch window messages meanwhile).
bool CatalogueFetching();

// Why the last firmware download failed (the server's or the system's words, a bound reached, an
// incomplete text); empty when it succeeded or was not tried. The loader path's "Fail to load"
// notice adds it.
const std::string& FirmwareDownloadError();

// The firmware server: "host", "host:port" or a file:// URL of a local folder laid out like the
// server. Starts as the build's default.
void SetCatalogueServer(const std::string& address);
const std::string& CatalogueServer();

}  // namespace mira
