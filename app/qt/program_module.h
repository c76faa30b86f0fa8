// The parts of the Linux program loaded only when needed (the Qt window, the libcurl FTP client),
// so that its console jobs start without loading Qt or libcurl. Each is a module file beside the
// program (its build folder) or in ../lib/mira-updater (installed); it calls back into the
// program for everything of the core.
#pragma once

#include <string>

namespace mira {

// The named entry point of module file (loaded once, never unloaded); null, with why set to a
// sentence for the user, when the file is missing or cannot be loaded.
void* ModuleEntry(const char* file, const char* entry, std::string& why);

}  // namespace mira
