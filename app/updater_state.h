// The process-wide state every subsystem shares. There is one instance of each record; routines
// read and write the fields directly, as plain variables, on the one user-interface thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "usb/hid_bus.h"

namespace mira {

// The values STATUS_OF_PNG takes.
enum WizardState : int32_t {
    Welcome = -2,
    Failed = -1,
    Updating = 0,  // 0 to 19
    Complete = 20,
};

// What the last catalogue fetch found out about the firmware server (the welcome page says it).
enum class CatalogueReach : int32_t {
    NotTried,
    NoServer,     // none is set: nothing was tried
    Unreachable,  // connecting or logging in failed
    Reached,
    LocalFile,  // --firmware: no server asked
};

struct UpdaterState {
    int32_t STATUS_OF_PNG = Welcome;
    int32_t uiActive = 1;        // 0 only after the device-information command, then for good
    DeviceHandle aCodeDevice;    // the chip loader
    DeviceHandle adapterDevice;  // the adapter in its own modes (or what identification left)
    int32_t loaderFound = 0;
    int32_t quitAdapterToo = 1;
    uint32_t packNo = 1;
    uint8_t txReport[65] = {};   // 65 bytes go to the loader, 32 to the adapter
    uint8_t rxReport[256] = {};  // a loader read fills the first 65
    uint8_t adapterRx[64] = {};
    uint32_t expectedChecksum = 0;  // a 16-bit value
    int32_t catalogueDone = 0;
    int32_t refetchFirmware = 0;  // the download was unusable: the next update run fetches again
    int32_t versionWanted = 0;
    char latestVersion[12] = {};
    char logLine[256] = {};
    std::FILE* traceFile = nullptr;
    std::string exePath;
    int32_t editionBeta2 = 0;
    int32_t editionBeta = 0;
    int32_t editionNewId = 0;
    int32_t editionMp = 0;
    CatalogueReach catalogueReach = CatalogueReach::NotTried;
};

// Presentation state only the wizard uses.
struct WizardView {
    int32_t paintBusy = 0;
    int32_t lastPaintedState = 0;
    int32_t pollBusy = 0;
    int32_t controllerSeen = 0;
    int32_t compatSelected = 0;
    int32_t exitCleanupDone = 0;  // ExitCleanup runs at most once
    int32_t resultPending = 0;    // the wizard's run is over, its Complete page not yet painted
    int32_t closeRefused = 0;     // a close request came during this run: the page says so
    int32_t applicationSeen = 0;  // the polling found the adapter running its application
    std::string paintedNote;      // the welcome page's note as last painted
};

extern UpdaterState state;
extern WizardView view;

// Back to the initial values (for tests; closes the trace file and any open device).
void ResetProcessState();

}  // namespace mira
