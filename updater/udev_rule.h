// The command that lets this user open the adapters' HID nodes on Linux (the udev rule).
#pragma once

#include <filesystem>
#include <string>

namespace mira {

// The command is run as root and names no sudo (a system may not let this user use it).
// The rule already where udev reads it (an install under /usr, or a copy in /etc): reloading the
// rules is enough. Otherwise the command copies the rule found beside the program in
// ../lib/udev/rules.d (an install under another prefix, or the build tree, which has that
// layout), else "res/70-mira-updater.rules", the rule's place in the updater's sources.
std::string UdevRuleCommand(const std::filesystem::path& program,
                            const std::filesystem::path& rulesRoot = "/");

}  // namespace mira
