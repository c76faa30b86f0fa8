#include "updater/settings_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "firmware/local_ftp.h"

namespace mira {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 inside the program; the system's own form is made here.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Trim(const std::string& s) {
    const char* space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The key of a setting line, or empty for a comment or blank line.
std::string KeyOf(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') return {};
    return Trim(t.substr(0, t.find('=')));
}

constexpr size_t kSettingsLimit = 64u << 10;

}  // namespace

SettingsFile ParseSettings(const std::string& text, const std::string& path) {
    SettingsFile s;
    s.path = path;
    s.found = true;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        const std::string where = path + " line " + std::to_string(number) + ": ";
        const size_t eq = t.find('=');
        if (eq == std::string::npos) {
            s.problems.push_back(where + "\"" + t + "\" is not a setting (key=value)");
            continue;
        }
        const std::string key = Trim(t.substr(0, eq));
        const std::string value = Trim(t.substr(eq + 1));
        if (key != "server" && key != "firmware" && key != "catalogue-key") {
            s.problems.push_back(where + "unknown setting \"" + key +
                                 "\" (the settings are server=, firmware= and catalogue-key=)");
            continue;
        }
        if (value.empty()) continue;  // an empty value leaves the setting unset
        if (key == "catalogue-key") {
            s.catalogueKeys.push_back(value);
            continue;
        }
        if (key == "server" && !ServerAddressUsable(value)) {
            s.problems.push_back(where + "\"" + value +
                                 "\" is not a server address (host, host:port with a port 1 to "
                                 "65535, or file:///folder)");
            continue;
        }
        (key == "server" ? s.server : s.firmware) = value;
    }
    return s;
}

SettingsFile ReadSettingsFile(const std::string& path) {
    SettingsFile none;
    none.path = path;
    if (path.empty()) return none;
    std::error_code ec;
    const fs::path p = PathOf(path);
    const fs::file_status status = fs::status(p, ec);
    if (!fs::exists(status)) return none;
    if (!fs::is_regular_file(status) || fs::file_size(p, ec) > kSettingsLimit || ec) {
        none.problems.push_back(path + ": not a settings file (a regular file of at most 64 KiB)");
        return none;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        none.problems.push_back(path + ": cannot be read");
        return none;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSettings(text.str(), path);
}

FirmwareSource ChooseFirmwareSource(const std::string& server, const std::string& firmware,
                                    const std::vector<SettingsFile>& files) {
    if (!server.empty() || !firmware.empty()) return {server, firmware, "the command line"};
    for (const SettingsFile& f : files) {
        if (!f.firmware.empty()) return {{}, f.firmware, "settings " + f.path};
        if (!f.server.empty()) return {f.server, {}, "settings " + f.path};
    }
    return {};
}

bool SaveSetting(const std::string& path, const std::string& key, const std::string& value,
                 std::string& why) {
    const std::string other = key == "server" ? "firmware" : key == "firmware" ? "server" : "";
    std::error_code ec;
    const fs::path p = PathOf(path);
    std::string kept;
    if (std::ifstream in{p, std::ios::binary}) {
        std::string line;
        while (std::getline(in, line)) {
            const std::string k = KeyOf(line);
            if (k == key || (!other.empty() && k == other)) continue;
            kept += line + "\n";
        }
    }
    fs::create_directories(p.parent_path(), ec);
    fs::path aside = p;
    aside += ".new";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << kept << key << "=" << value << "\n";
        out.flush();
        if (!out) {
            why = path + " cannot be written";
            out.close();
            fs::remove(aside, ec);
            return false;
        }
    }
    fs::rename(aside, p, ec);
    if (ec) {
        why = path + " cannot be written: " + ec.message();
        fs::remove(aside, ec);
        return false;
    }
    return true;
}

std::string UserSettingsPath() {
#if defined(_WIN32)
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (!appData || !*appData) return {};
    const fs::path base(appData);
    if (!base.is_absolute()) return {};
    const std::u8string s = (base / L"mira-updater" / L"mira-updater.ini").u8string();
    return std::string(s.begin(), s.end());
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return std::string(config) + "/mira-updater/mira-updater.conf";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/mira-updater/mira-updater.conf";
    return {};
#endif
}

std::string MachineSettingsPath(const std::string& programDir) {
#if defined(_WIN32)
    if (programDir.empty()) return {};
    const std::u8string s = (PathOf(programDir) / L"mira-updater.ini").u8string();
    return std::string(s.begin(), s.end());
#else
    (void)programDir;
    return "/etc/mira-updater.conf";
#endif
}

}  // namespace mira
