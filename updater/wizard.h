// The run object: one adapter's run of the wizard and of the engineering commands, with all it
// keeps (the device sessions, the catalogue, the page, the wizard's view, the editions, the source
// settings, the firmware in hand, the run lines, the operation count). It is given its context
// and its window when made and reaches nothing else of the kind; several can live side by side.
// Everything of one run happens on one thread: handlers read and write its fields directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/editions.h"
#include "base/progress.h"
#include "firmware/catalogue.h"
#include "firmware/fw_source.h"
#include "updater/failure_advice.h"
#include "updater/firmware_check.h"
#include "updater/page.h"
#include "updater/sessions.h"
#include "updater/update_run.h"
#include "updater/wizard_events.h"
#include "usb/device_ids.h"

namespace mira {

struct EngineeringCommand;
class FtpClientFactory;
struct HexImage;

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
    // What the adapter running its application said it runs ("MIRA QXA210W v2.05"), asked once
    // each time the polling finds it; empty when it is not there or gave no report.
    std::string adapterReport;
    int32_t adapterReportAsked = 0;
    int32_t errorShown =
        0;  // an error box came during this update page: it no longer says "DO NOT"
};

// Where the firmware source came from, for the run line, the window's settings and the notices
// about malformed settings lines.
struct SourceSettings {
    std::string origin;            // "the command line", "settings PATH", "the demo catalogue"...
    std::string userSettingsPath;  // where the window saves a server chosen in it
    std::vector<std::string> problems;     // malformed settings lines, "PATH line N: ..."
    std::vector<std::string> keyProblems;  // catalogue keys that cannot be used, "PATH: ..."
    // Settings files that exist but could not be read whole, each its notice's text: they may
    // name the maker's keys, so the catalogue refuses every fetch (nothing is written).
    std::vector<std::string> unreadable;
    // The settings name a server in a form the updater cannot use: the notice's text (the file,
    // the line, why); nothing is fetched from it.
    std::string serverRefusal;
};

// Where log.htm's first and last lines stand.
struct RunLines {
    uint64_t startMs = 0;   // the clock when the run's first line was written
    bool endTraced = true;  // the last line is written (or no run started)
};

class Wizard : public WizardEvents {
  public:
    // The sessions and the catalogue are made on ctx; window is the run's window seam (a
    // console for a command); the catalogue downloads through ftp (none: nothing is tried). All
    // outlive the wizard.
    Wizard(Context& ctx, WindowPlatform& window, FtpClientFactory* ftp);
    ~Wizard() override;
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    Context& context() { return ctx_; }
    WindowPlatform& window() { return window_; }
    // The page shown: the update page's step follows the run (the restart, the adapter's own
    // transfer while the page follows it), read from there (update_steps.cpp).
    Page page() const;

    // --- the window's events (wizard_controller.cpp, page_renderer.cpp, pointer_input.cpp,
    // welcome_source.cpp, startup.cpp, engineering_commands.cpp)

    // Every tick of timer 1 (300 ms): repaints after a state change; on the welcome page, looks
    // for the chip loader (then shows START and stops the timer) and for the controller identity.
    void OnTimer() override;
    // Paints the current page.
    void OnPaint() override;
    // START on the welcome page, BACK on the failure page, FINISH on the success page; nothing
    // while an update runs.
    void OnWizardButton() override;
    // On the welcome page: toggles the "Controller Compatibility Update" tick box.
    void OnLButtonDown(int x, int y) override;
    void OnExitSizeMove() override;
    void OnPageAction(PageAction action) override;
    // Refused with a trace line while an operation runs (the wizard's run until its result page
    // is painted, a mode switch, an engineering command); otherwise obeyed only in the states -2,
    // -1, 0 and 20, and the dialog then ends once control is back in its event loop.
    void OnBye() override;
    void OnEngineeringCommand(int control) override;
    void OnStationPage(bool open) override;
    // On the update page: repainted to say the update stopped (the box says why).
    void OnErrorNotice() override;
    std::string PageDescription() override;
    const char* MainButtonCaption() override;
    std::string StageText() override;

    // --- start-up and exit (startup.cpp)

    // The dialog's initialisation, after the window and its controls exist: state, timer 1,
    // edition, title, the trace log, the temporary files, the first paint.
    void OnInitDialog();
    // Deletes the temporary files and closes the trace log; runs at most once, when the dialog
    // has really ended.
    void ExitCleanup();

    // --- the update run (wizard_controller.cpp)

    // Before an update: an adapter running its application (and no loader present) is taken into
    // its loader as OnStartA does. A failure is the run's result (ShowResult), Failed page
    // included.
    RunResult TakeAdapterIntoLoader();
    // The update run: catalogue, loader transfer of tmp.hex, restart into the application; its
    // result goes to ShowResult.
    void OnUpdateAll();

    // The run's steps on this wizard's sessions, with its bar, its older-version guard and its
    // record of the version written.
    UpdateRun Steps();
    // The one place a run's result becomes a page: Complete after an image was written (painted
    // now, or by the next tick when paintLater), Failed after a failure that ends the run, the
    // page as it was otherwise; after a write a stop request stopped, the run's end line, and the
    // dialog ends. The result is kept: the failure page and its advice speak of it.
    void ShowResult(const RunResult& result, bool paintLater = false);
    // The last result shown (a default, done result before any).
    const RunResult& Result() const { return result_; }

    // --- the engineering commands (engineering_commands.cpp; the table is there)

    void OnStartB();        // 1: startB with the model code
    void OnUpdateB();       // 3: UpdateB with the built-in image; the Complete page on success
    void OnDeviceInfo();    // 5: the adapter's next report after startB as text; uiActive cleared
    void OnStartA();        // 8: the running adapter restarts into its loader
    void OnQuitB();         // 9: after a C0 status: Quit42, 100 ms, Quit20
    void OnQuitA();         // 10: the loader starts the application (then Quit41, Quit20)
    void OnGetVersion();    // 11: shows the loader's version reply
    void OnUpdateA();       // 12: UpdateA with the built-in image; the Complete page on success
    void OnTarnCmd30();     // 13: after a C0 status: cmd30 to the TARN adapter, then its controller
    void OnTarnQuit4220();  // 14: Quit42, 10 ms, Quit20 to the TARN adapter
    void OnTarnRunApRom();  // 15: the loader starts a TARN adapter's update mode
    void OnTarnQuit41();    // 16: Quit41 to the TARN adapter
    void OnAskMode();       // 17: findUsbProduct on demand
    void OnSyncPackno();    // 18: synchronises the loader's packet number
    void OnInstallDriver();    // 4
    void OnUninstallDriver();  // 6

    // Runs a command as its button does. A device command that arrives while another operation
    // runs (a click dispatched from inside a transfer) does nothing but trace that it was refused.
    // Returns false when refused.
    bool RunEngineeringCommand(const EngineeringCommand& command);

    // True while an operation runs, and for the wizard's run until its result page is painted
    // (the view's resultPending).
    bool OperationRunning() const;
    // Why a close request is refused now, from what runs: "Close refused: the adapter is being
    // written" only while it is written or its sum checked.
    std::string CloseRefusedText() const;

    // --- the protocol steps as the wizard and the panel run them (update_steps.cpp)

    // The single transfers the panel offers, each a run's result through ShowResult without a
    // page of its own on success (the panel's handlers show Complete): 1 when done, else 0.
    // The loader path: the built-in image ("rc") or the catalogue's firmware text ("file"),
    // checked against the catalogue's expected sum. A firmware text that could not be read or was
    // refused is fetched again by the next update run. While uiActive is set, the bar follows the
    // share of the image written and messages are pumped after each packet; otherwise the bar is
    // shown and follows offset / 450.
    int UpdateA(FwSource source, const CatalogueResult& firmware);
    int TransferImageA(const HexImage& image, uint32_t expectedSum);
    // The adapter path; an abandoned transfer leaves the Failed page. While uiActive is set, the
    // page's step follows the package count / 25 (at most 19); otherwise the bar is shown and
    // follows the count / 5.
    int UpdateB();
    int SendHexTextB(std::string_view text);
    // What the run writes: the catalogue's firmware or the --firmware file (source "file"), or
    // the built-in image.
    WrittenImage ImageToWrite(FwSource source) const;

    // --- the welcome page's source (welcome_source.cpp)

    // Says what is wrong in the settings files, then fetches the catalogue with the welcome page
    // saying so, then checks what the fetch made ready (START waits for it). The first tick after
    // the window shows calls it; a headless command calls it right after start-up.
    void FetchForWelcome();
    // The actions the welcome page offers now: none while anything runs (an update, a command, a
    // fetch).
    PageActions WelcomeActions() const;
    // The command the welcome page gives for an adapter this user may not open (Linux: the udev
    // rule's, run as root), which "Copy command" copies; empty when there is none.
    std::string AccessCommand() const;
    // What keeps the firmware from being written, in one sentence, or that the catalogue is being
    // fetched (then *warning is false); empty when the firmware is ready. forTerminal: the words
    // for a terminal (options instead of the window's actions).
    std::string FirmwareNote(bool forTerminal, bool* warning = nullptr) const;
    // "The catalogue is unsigned." when the server's catalogue was fetched with no maker's key to
    // check it; empty otherwise (a key is trusted, a local file, no fetch).
    std::string UnsignedCatalogueLine() const;

    // --- the pages (page_renderer.cpp)

    // A page text in "Arial" at (x, y); nothing while uiActive is 0.
    void DrawPageText(const std::string& utf8, float x, float y, Rgb colour, float pointSize);
    // What keeps the update from starting, one sentence each: no firmware in hand (no server set
    // or reached, a download or a firmware refused), an adapter this user may not open.
    // forTerminal: the words for a terminal (options instead of the window's actions).
    std::vector<std::string> WelcomeWarnings(bool forTerminal = true) const;
    // The welcome page's note, already broken into lines: why START may not come, or that START
    // will first switch an adapter running its firmware to its update mode. Empty when there is
    // nothing to say; warning (when given) tells which kind it is.
    std::string WelcomeNote(bool* warning = nullptr) const;
    // What is being written, for people: the catalogue's version as the welcome page shows it
    // (without the index line's end), or the --firmware file's name.
    std::string FirmwareName() const;
    // "v2.31 is on the adapter now.": what the last result wrote, as the Complete page says it;
    // empty when it wrote nothing.
    std::string WrittenLine() const;
    // Whether the firmware is in hand and checked (START is offered only then).
    bool FirmwareToWrite() const;
    // Redraws the stage line of the update page (the progress listener).
    void OnProgressChanged();
    // A stop request came during the write going on: the update page says it goes on.
    bool StopAskedDuringWrite() const;

    // --- the run lines of log.htm (run_lines.cpp)

    // " run: <UTC date and time>, mira-updater <version>, <platform>, edition <edition>, server
    // <address>, working folder <folder>" as one trace line; also starts the run's clock.
    void TraceRunStart();
    // " end: <outcome>, <seconds> s after the start" as one trace line, once per run: later
    // calls do nothing. outcome empty: told from the wizard's page.
    void TraceRunEnd(const std::string& outcome = "");
    // "standard", "BETA", "BETA2", "NEWID", each with " ZERivo" when the MP mark is set.
    std::string EditionName() const;

    // --- the older-version guard (version_guard.cpp)

    // Whether the catalogue's firmware may be written as far as its version goes: true for a
    // --firmware file, with no record or version, for a version not older than the record, and
    // for one whose form cannot be compared (the log says so). An older one is written with
    // --allow-older, or when the user says yes to the window's question (asked once per version
    // in a run); every decision is traced. When it allows, the statement that vouched for the
    // catalogue is taken (Catalogue::TakeStatement).
    bool OlderVersionAllowed();
    bool OlderVersionAsked();  // the guard itself, without taking the statement

    // --- the adapter's own version (adapter_version.cpp)

    // Asks the adapter running its application (sessions.adapter's handle) what it runs (startB,
    // then its report within a second, the window's events dispatched meanwhile) into
    // view.adapterReport; empty when no report came. Traced.
    void ReadAdapterReport();
    // Whether the adapter's report names the catalogue's version, compared as the older-version
    // guard compares them; false for a version of another form or none, and for a --firmware
    // file.
    bool AdapterUpToDate() const;
    // For a headless update: finds the adapter running its application (not its loader), asks
    // what it runs and says whether that is the catalogue's version.
    bool AdapterAlreadyUpToDate();

    // --- failure advice (failure_advice.cpp)

    // Why this run failed: the cause its result carries (None when it did not fail).
    FailureCause FailureCauseOfRun() const;
    // The advice for the run's result, in the window's words.
    FailureAdvice AdviseOnLastFailure() const;
    std::string AdviceUnderNotice(bool forTerminal) const override;
    // What the advice is chosen from now: the command running, what has been written, where the
    // adapter stands (a quiet look at the bus when no handle is held). In the window's words.
    AdviceSituation SituationNow(FailureCause cause) const;
    AdapterState AdapterStateNow(FailureCause cause) const;

    Editions editions;  // from the program file's path, at the dialog's start
    WizardView view;
    Catalogue catalogue;
    SourceSettings sourceSettings;
    FirmwareInHand firmwareInHand;  // what the last fetch made ready, checked (START's condition)
    int32_t operationsRunning = 0;  // OperationScope's count
    RunLines runLines;
    // --allow-older: a catalogue version older than the last one written is written unasked.
    bool allowOlder = false;
    // --reinstall: an adapter that already runs the catalogue's version is written again.
    bool reinstall = false;
    // The older catalogue version the user agreed to write in this run; empty: none.
    std::string olderConfirmed;
    UpdaterSessions sessions;

  private:
    friend struct WizardTestAccess;  // tests put the wizard on a page to look at it

    // The one place the page changes.
    void SetPage(Page page) {
        page_ = page;
        view.errorShown = 0;
        stepFollowsPackages_ = false;
    }

    // wizard_controller.cpp
    bool PollFor(DeviceHandle& role, VidPid id);
    void OnStart();
    void PollWelcome();

    // page_renderer.cpp
    float DrawBlock(const std::string& text, float x, float y, Rgb colour, float pointSize);
    std::string VersionText(const char* sep) const;
    void DrawWelcome(Canvas& c);
    void DrawUpdateHeader(Canvas& c);
    void DrawUpdatingBar(Canvas& c);
    void DrawFailureAdvice();
    void DrawResultPage(Canvas& c, const char* picture, const char* title, const char* text,
                        float textY);

    // update_steps.cpp: the progress of a transfer, mapped to the bar (the page and its step are
    // page()'s and ShowResult's).
    void SetBar(uint32_t position);
    // The adapter's own transfer is about to run: with the pages shown, the update page's step
    // follows its count of packages (each 25 one step, at most 19) until the page changes.
    void FollowAdapterPackages() {
        sessions.adapter.packagesWritten = 0;
        stepFollowsPackages_ = ctx_.notices.uiActive != 0;
    }
    TransferProgress LoaderProgress();
    TransferProgress AdapterProgress();
    void OnLoaderShare(uint32_t offset, uint32_t length);
    void OnAdapterPackage(uint32_t packageCounter);

    // welcome_source.cpp
    void FetchAndCheck();
    bool AskServer(std::string& address);
    void SaveServer(const std::string& address);

    // run_lines.cpp
    uint64_t Now() const { return ctx_.clock.NowMs(); }

    Context& ctx_;
    WindowPlatform& window_;
    Page page_ = Page::Welcome();
    bool stepFollowsPackages_ = false;  // FollowAdapterPackages, until the page changes
    RunResult result_;
    AdviceSituation resultSituation_;  // the failure page's: taken when the result was shown
    std::string runningCommand_;       // the engineering command running; empty: none or START
    uint32_t resultsShown_ = 0;        // ShowResult's count: whether a command's handler showed one
};

}  // namespace mira
