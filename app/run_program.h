// The start both programs share (the Linux one and the Windows one): the answers that need no
// device, the settings, the working folder and its lock, the adapter's bus, the firmware server,
// then the headless command or the window. Each main only builds the seams that differ per
// system and hands them to RunProgram.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "station/station_page.h"

namespace mira {

class Clock;
class FtpClientFactory;
class HidBus;
class WindowPlatform;
class WizardEvents;

// Where the program file is and what lies beside it, all UTF-8.
struct ProgramFiles {
    std::string programPath;    // as started: the restart starts it again
    std::string programDir;     // the installed program's folder (the machine's settings file)
    std::string demoCatalogue;  // the demo catalogue's address (file://...)
    std::string pictureFolder;  // whose meta/ holds the pages' pictures
};

// What the window needs besides the run.
struct WindowStart {
    std::string programPath;
    std::vector<std::string> restartArguments;  // for starting the program again (--restarted)
    std::string pictureFolder;
    StationFactory station;  // the station page's station (none: the window offers none)
};

// One open window.
class ProgramWindow {
  public:
    virtual ~ProgramWindow() = default;
    virtual WindowPlatform& platform() = 0;
    // The run whose handlers the window's events call (null: none).
    virtual void SetEvents(WizardEvents* events) = 0;
    virtual void Run() = 0;  // returns when the window has closed
};

// The window of a start without a command.
class WindowFactory {
  public:
    virtual ~WindowFactory() = default;
    // Why no window can open here (what follows "name: " on standard error, exit 2); empty when
    // one can. Asked before anything else is done.
    virtual std::string Unavailable() = 0;
    // Shows why the start failed before the window (the working folder or its lock); entered:
    // the folder was entered, so another updater holds it.
    virtual void ShowStartError(const std::string& why, bool entered) = 0;
    // The window, or null when it could not be made (said so to the user).
    virtual std::unique_ptr<ProgramWindow> Open(const WindowStart& start) = 0;
};

struct ProgramSeams {
    std::string name;                      // how the program names itself
    std::function<ProgramFiles()> locate;  // asked once, before the working folder
    Clock* clock = nullptr;
    void (*debugOutput)(const char*) = nullptr;    // the debugger output
    void (*verboseOutput)(const char*) = nullptr;  // ... with --verbose
    // The real adapter's bus (not --simulate); null when it cannot be had (said so).
    std::function<std::unique_ptr<HidBus>()> hid;
    // The network's FTP client (file:// is local), calling pump while a transfer waits.
    std::function<std::unique_ptr<FtpClientFactory>(std::function<void()> pump)> ftp;
    // Called after a stop request flushed every stream, just before it ends the program (the
    // console a Windows program relays to); null: nothing.
    void (*flushAtStop)() = nullptr;
    WindowFactory* windows = nullptr;
    // The station's database client (--record); none where the system has none (Windows).
    RecordDatabaseOpener recordDatabase;
};

// Runs the program for cl: the exit status.
int RunProgram(CommandLine cl, ProgramSeams& seams);

}  // namespace mira
