// The per-user folder where a program keeps its own data.
#pragma once

#include <string>

namespace mira {

// "$XDG_DATA_HOME/mira-updater" when XDG_DATA_HOME is an absolute path, else
// "$HOME/.local/share/mira-updater". Empty when neither variable gives a folder. Nothing is
// created here.
std::string UserDataDir();

}  // namespace mira
