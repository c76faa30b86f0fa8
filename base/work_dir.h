// The program's own working folder: log.htm, the downloads and the lock live there, never in
// whatever folder the program happened to be started from.
#pragma once

#include <string>

namespace mira {

// The folder to work in: option (--work-dir) when given, else the environment's MIRA_WORK_DIR
// when set and not empty, else the per-user data folder (UserDataDir). Empty when none is known.
std::string ChooseWorkDir(const std::string& option);

// Creates folder when it is missing and makes it the current directory. On failure errorText
// says why and what to do, and the current directory is unchanged.
bool EnterWorkDir(const std::string& folder, std::string& errorText);

// The absolute path of the folder entered last ("" before): for the log's header and the
// messages that name log.htm.
const std::string& WorkDirPath();

}  // namespace mira
