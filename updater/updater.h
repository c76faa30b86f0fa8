// The one process-wide object: what the wizard and the engineering commands keep for the run
// (the editions, the page, the wizard's view, the catalogue with its server setting, the operation
// guard, the device sessions).
// main builds it before anything runs and it lives until the program ends; everything runs on
// the one user-interface thread, so routines read and write its fields directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/editions.h"
#include "firmware/catalogue.h"
#include "updater/firmware_check.h"
#include "updater/page.h"
#include "updater/process_seams.h"
#include "usb/device_ids.h"

namespace mira {

struct UpdaterSessions;

// Presentation state only the wizard uses.
struct WizardView {
    int32_t paintBusy = 0;
    Page lastPaintedState = Page::Updating(0);  // the update run paints its first page itself
    int32_t pollBusy = 0;
    int32_t controllerSeen = 0;
    int32_t compatSelected = 0;
    int32_t exitCleanupDone = 0;   // ExitCleanup runs at most once
    int32_t resultPending = 0;     // the wizard's run is over, its Complete page not yet painted
    int32_t closeRefused = 0;      // a close request came during this run: the page says so
    int32_t applicationSeen = 0;   // the polling found the adapter running its application
    std::string paintedNote;       // the welcome page's note as last painted
    int32_t catalogueStarted = 0;  // the welcome page's fetch has begun (the first tick)
    std::vector<VidPid> polledPresent;  // what the welcome page's polling found at its last tick
};

// Where the firmware source came from, for the run line, the window's settings and the notices
// about malformed settings lines.
struct SourceSettings {
    std::string origin;            // "the command line", "settings PATH", "the demo catalogue"...
    std::string userSettingsPath;  // where the window saves a server chosen in it
    std::vector<std::string> problems;     // malformed settings lines, "PATH line N: ..."
    std::vector<std::string> keyProblems;  // catalogue keys that cannot be used, "PATH: ..."
};

// Where log.htm's first and last lines stand.
struct RunLines {
    uint64_t startMs = 0;   // the clock when the run's first line was written
    bool endTraced = true;  // the last line is written (or no run started)
};

class Updater {
  public:
    // Becomes the process's updater; there is at most one at a time (a second is a programming
    // error and ends the program with a message).
    Updater();
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The run's state back to its start; the catalogue's settings (the server, a --firmware
    // file, the trusted keys), --allow-older, the operations running and the run lines stay.
    void ResetRun();

    Editions editions;  // from the program file's path, at the dialog's start
    Page page = Page::Welcome();
    WizardView view;
    Catalogue catalogue{DefaultContext(), &ProcessFtp(), &ProcessProgram()};
    SourceSettings sourceSettings;
    FirmwareInHand firmwareInHand;  // what the last fetch made ready, checked (START's condition)
    int32_t operationsRunning = 0;  // OperationScope's count
    RunLines runLines;
    // --allow-older: a catalogue version older than the last one written is written unasked.
    bool allowOlder = false;
    // The older catalogue version the user agreed to write in this run; empty: none.
    std::string olderConfirmed;
    std::unique_ptr<UpdaterSessions> sessions;  // made when first asked for (updater/sessions.h)
};

// The updater main built. Calling it before one is built ends the program with a message.
Updater& updater();

}  // namespace mira
