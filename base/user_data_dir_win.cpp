// The per-user data folder on Windows: %LOCALAPPDATA%\mira-updater (the machine's own, not
// roaming: downloads and logs have no business following the user).
#include <windows.h>

#include <filesystem>

#include "base/user_data_dir.h"

namespace mira {

std::string UserDataDir() {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return {};
    const std::filesystem::path base(std::wstring(buffer, n));
    if (!base.is_absolute()) return {};
    const std::u8string s = (base / L"mira-updater").u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace mira
