// Where the running program file is, on Windows.
#pragma once

#include <string>

namespace mira {

// GetModuleFileNameW of the program, as UTF-8 (however long the path is).
std::string WinProgramPath();

}  // namespace mira
