#include <cstdlib>

#include "base/user_data_dir.h"

namespace mira {

std::string UserDataDir() {
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules ask.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/mira-updater";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/mira-updater";
    return {};
}

}  // namespace mira
