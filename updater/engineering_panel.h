// The engineering panel: eighteen commands that run single protocol steps by hand. The window
// shows them on a panel (hidden until asked for); --command runs one without a window.
#pragma once

#include <span>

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

// The command with this control number or name; null when there is none.
const EngineeringCommand* FindEngineeringCommand(int control);
const EngineeringCommand* FindEngineeringCommand(const char* name);

// Runs a command as its button does. A device command that arrives while another operation runs
// (a click dispatched from inside a transfer) does nothing but trace that it was refused.
// Returns false when refused.
bool RunEngineeringCommand(const EngineeringCommand& command);

}  // namespace mira
