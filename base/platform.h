// The seams between the updater's logic and the machine it runs on: the clock and the window.
//
// The core library reaches the window system, the clock, the HID bus (usb/hid_bus.h) and the FTP
// client (firmware/ftp_client.h) only through interfaces. Real implementations live beside the core
// (Qt 6 for the window, hidapi for HID, libcurl for FTP); tests and --simulate plug in doubles from
// sim/. A window and its pump belong to the thread that made them (the program's main thread).
// A clock is shared by a station's units, each on a thread of its own: the real clock's NowMs and
// SleepMs may be called from several threads at once; a test's virtual clock is one unit's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mira {

// Milliseconds since an arbitrary start, and sleeping. The virtual clock of the tests advances
// its time at once when asked to sleep, so a 30 s wait costs nothing.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual uint64_t NowMs() = 0;
    // Blocks for ms milliseconds. Dispatches no window messages.
    virtual void SleepMs(uint32_t ms) = 0;
};

struct Rgb {
    uint8_t r, g, b;
};

// A 640x480 drawing surface that keeps what was drawn on it between paints; the window shows it.
// Anything that cannot be loaded (a missing picture, an unusable font) draws nothing, silently.
class Canvas {
  public:
    virtual ~Canvas() = default;
    // A picture file (PNG), path relative to the working directory, scaled into the rectangle.
    virtual void DrawPictureFile(const std::string& path, int x, int y, int w, int h) = 0;
    // A picture built into the program (the background 162, the button 165), scaled.
    virtual void DrawResourcePicture(int id, int x, int y, int w, int h) = 0;
    // Copies 640x480 of resource picture id at the origin, but only where the window system asked
    // for a repaint (usually nowhere when a page is painted directly).
    virtual void RestoreDamage(int id) = 0;
    // UTF-8 text, "Arial" (or the generic sans-serif) regular at pointSize points, solid colour,
    // left-aligned with its layout corner at (x, y); every "\n" starts a new line, nothing wraps.
    virtual void DrawText(const std::string& utf8, float x, float y, Rgb colour,
                          float pointSize) = 0;
    // The application icon, centred in the client area (the minimized window's look).
    virtual void DrawIconCentred() = 0;
    // A solid rectangle (a small progress bar and its track).
    virtual void FillRect(int x, int y, int w, int h, Rgb colour) = 0;
};

enum class NoticeIcon { Error, Warning, Information };

// The welcome page's actions, and which of them the page offers now.
enum class PageAction { ChooseFirmware, FirmwareServer, TryAgain, Station, CopyCommand };
inline constexpr size_t kPageActionCount = 5;
// Their places from the top: each keeps its place whatever shows after it.
inline constexpr PageAction kPageActionOrder[kPageActionCount] = {
    PageAction::CopyCommand, PageAction::TryAgain, PageAction::ChooseFirmware,
    PageAction::FirmwareServer, PageAction::Station};
struct PageActions {
    bool chooseFirmware = false;  // "Choose firmware…": a local file, as --firmware FILE
    bool firmwareServer = false;  // "Firmware server…": ask, save in the user's settings, fetch
    bool tryAgain = false;        // "Try again": fetch the catalogue again
    bool station = false;         // "Station": the station page, every adapter plugged in at once
    bool copyCommand = false;     // "Copy command": the no-access note's command to the clipboard
    bool operator==(const PageActions&) const = default;
};
// The caption of an action, which is also its name for a screen reader.
const char* PageActionCaption(PageAction action);
bool Shows(const PageActions& actions, PageAction action);
// The top of a shown action's button on the page (22 high, at x 15, 170 wide): the shown ones
// stacked upward from the lowest place in the order of kPageActionOrder (Copy command, Try again,
// Choose firmware, Firmware server, Station), so each keeps its place whether or not those after
// it show.
int PageActionTop(const PageActions& shown, PageAction action);

// Dispatches every waiting window event without waiting; returns when none is left.
class MessagePump {
  public:
    virtual ~MessagePump() = default;
    virtual void PumpMessages() = 0;
};

// Message boxes and the questions the window asks. Each is modal and runs its own event loop
// (timer ticks and paints go on).
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;

    // A box with one OK button. owned: owned by the main window with the given title; otherwise
    // no owner and the platform's default caption. Returns the box's result (1 for OK).
    virtual int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                           bool owned) = 0;
    // Whether the wizard's presentation (uiActive 1) keeps informational notices silent here. A
    // terminal has no such presentation: it shows them all.
    virtual bool MutesInformation() { return true; }

    // The platform's file dialog for an Intel HEX firmware file: the chosen path (UTF-8,
    // absolute), or empty when the user cancelled.
    virtual std::string ChooseFirmwareFile() { return {}; }
    // Asks for the firmware server's address, starting from current: false when cancelled.
    // problem (when not empty) says why the last answer was refused.
    virtual bool AskServerAddress(const std::string& current, const std::string& problem,
                                  std::string& address) {
        (void)current, (void)problem, (void)address;
        return false;
    }
    // Puts text (UTF-8) on the system's clipboard: false when there is none to put it on.
    virtual bool CopyText(const std::string& text) {
        (void)text;
        return false;
    }
    // A yes/no question whose answer defaults to no (Enter, Escape and closing the box say no).
    // A terminal has no one to ask: no.
    virtual bool AskYesNo(const std::string& title, const std::string& question) {
        (void)title, (void)question;
        return false;
    }
};

// Timer 1: its ticks call OnTimer. Starting a running timer only resets its period.
class WindowTimer {
  public:
    virtual ~WindowTimer() = default;
    virtual void StartTimer(int periodMs) = 0;
    virtual void StopTimer() = 0;
    virtual bool TimerRunning() = 0;
};

// A control's place on the 640x480 page, in page units.
struct PageRect {
    int x, y, width, height;
};
// The main button (START, BACK, FINISH; the station page's Stop and Close in the same place) and
// the progress bar, on both windows.
inline constexpr PageRect kMainButtonRect{511, 415, 119, 53};
inline constexpr PageRect kProgressBarRect{100, 390, 440, 8};

// The wizard's controls: the main button (control 1007), the progress bar (control 1000, range 0
// to 100) and the welcome page's actions.
class WizardControls {
  public:
    virtual ~WizardControls() = default;
    virtual void ShowMainButton(bool visible) = 0;
    virtual void RedrawMainButton() = 0;
    virtual void ShowProgressBar(bool visible) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // The welcome page's small actions, drawn inside the page left of its picture, each a
    // control of its own that the keyboard reaches and a screen reader names; the window calls
    // OnPageAction when one is used. Shown only while the wizard is idle on its welcome page.
    virtual void ShowPageActions(const PageActions& actions) { (void)actions; }
};

// The window's surface: the fixed 640x480 client area at the top-left corner of the screen, its
// persistent canvas and its redraws.
class PaintSurface {
  public:
    virtual ~PaintSurface() = default;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void BringToForeground() = 0;
    virtual void UpdateNow() = 0;          // process a pending paint request at once
    virtual void RedrawWholeWindow() = 0;  // invalidate, erase and redraw everything at once
    virtual bool IsMinimized() = 0;
    // The persistent drawing surface of the window.
    virtual Canvas& canvas() = 0;
};

// The program around the window: its file, starting another, ending the dialog.
class ProgramShell {
  public:
    virtual ~ProgramShell() = default;
    // Full path of the running program file.
    virtual std::string ProgramPath() = 0;
    // Starts a new instance of the program file at path (the "open" verb, no parameters).
    virtual void OpenProgram(const std::string& path) = 0;
    // Ends the dialog: it closes once control is back in its own event loop.
    virtual void EndDialog() = 0;
    // Opens the station page over the wizard's: the station runs in the window, the wizard's
    // timer resting, until the page is closed. False when this window has no station.
    virtual bool OpenStationPage() { return false; }
};

// The whole main window: every concern above. Code that needs only one takes only that one.
class WindowPlatform : public MessagePump,
                       public MessageBoxes,
                       public WindowTimer,
                       public WizardControls,
                       public PaintSurface,
                       public ProgramShell {};

}  // namespace mira
