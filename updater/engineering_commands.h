// The engineering commands: eighteen commands that run single protocol steps by hand, their
// handlers and their table. The window shows them on a panel (hidden until asked for); --command
// runs one without a window.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mira {

struct EngineeringCommand {
    int control;              // the command's number on the panel
    const char* caption;      // the button's caption, blanks included
    const char* name;         // the --command name
    const char* description;  // what it does, for --command list
    void (*handler)();
    bool exclusive;  // talks to the device: refused while another operation runs
};

std::span<const EngineeringCommand> EngineeringCommands();

// The caption as a screen reader should say it: a letter-spaced caption ("U  P D A T E    A L L")
// by the command's name in words ("Update all"); any other as it is.
std::string PlainCaption(const EngineeringCommand& command);

// The handlers of this file, on the run's sessions (the table also names OnBye, OnInstallDriver,
// OnUninstallDriver and OnUpdateAll, which belong to the wizard).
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

// OnDeviceInfo: how long the adapter's report after startB may take.
inline constexpr uint32_t kDeviceInfoReadLimitMs = 5000;

// The command with this control number or name; null when there is none.
const EngineeringCommand* FindEngineeringCommand(int control);
const EngineeringCommand* FindEngineeringCommand(const char* name);

// Runs a command as its button does. A device command that arrives while another operation runs
// (a click dispatched from inside a transfer) does nothing but trace that it was refused.
// Returns false when refused.
bool RunEngineeringCommand(const EngineeringCommand& command);

}  // namespace mira
