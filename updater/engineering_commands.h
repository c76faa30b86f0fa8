// The engineering commands: eighteen commands that run single protocol steps by hand, their
// handlers and their table. The window shows them on a panel (hidden until asked for); --command
// runs one without a window.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mira {

class Wizard;

struct EngineeringCommand {
    int control;                // the command's number on the panel
    const char* caption;        // the button's caption, blanks included
    const char* name;           // the --command name
    const char* description;    // what it does, for --command list
    void (Wizard::*handler)();  // the run's handler
    bool exclusive;             // talks to the device: refused while another operation runs
};

std::span<const EngineeringCommand> EngineeringCommands();

// The caption as a screen reader should say it: a letter-spaced caption ("U  P D A T E    A L L")
// by the command's name in words ("Update all"); any other as it is.
std::string PlainCaption(const EngineeringCommand& command);

// OnDeviceInfo: how long the adapter's report after startB may take.
inline constexpr uint32_t kDeviceInfoReadLimitMs = 5000;

// The command with this control number or name; null when there is none.
const EngineeringCommand* FindEngineeringCommand(int control);
const EngineeringCommand* FindEngineeringCommand(const char* name);

}  // namespace mira
