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
// Does nothing once catalogueDone is set. Returns 0 when connecting failed (the user has been
// shown why), 1 otherwise. Blocks the calling thread and dispatches no window messages.
int FetchFirmwareCatalog();

// The downloaded firmware could not be used (missing, unreadable or refused): the next fetch of
// an update run (versionWanted clear) deletes the local index and "tmp.hex" and asks the server
// again, even though catalogueDone is set. The welcome page's own fetches are not affected.
void RefetchFirmwareNextRun();

// The firmware server: "host", "host:port" or a file:// URL of a local folder laid out like the
// server. Starts as the build's default.
void SetCatalogueServer(const std::string& address);
const std::string& CatalogueServer();

}  // namespace mira
