/*
 * Finds, reads and parses the settings files, then picks the firmware source from the results.
 * ReadSettingsFile checks that the path exists, has the bytes read and decoded, and hands the text
 * to ParseSettings, which gathers values and complaints line by line. A failed read leaves only
 * path and unreadable filled. ChooseFirmwareSource goes by the caller's order, so the user's file
 * must come before the machine's.
 */
#include "updater/settings_file.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/regular_file.h"
#include "firmware/local_ftp.h"
#include "updater/settings_text.h"

namespace mira {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 inside the program; the system's own form is made here.
fs::path PathOf(const std::string& utf8) {
    // The u8string marks the bytes as UTF-8; from a plain std::string Windows would read them in
    // its own code page.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Trim(const std::string& s) {
    const char* space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // A non-space character exists here, so the second search cannot fail. For " a b " first is 1,
    // the last is 3, and three characters are kept.
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

std::string SettingKeyOf(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') return {};
    // Without '=' the whole trimmed line is the key, so SaveSetting also drops a bare "server"
    // line.
    return Trim(t.substr(0, t.find('=')));
}

SettingsFile ParseSettings(const std::string& text, const std::string& path) {
    SettingsFile s;
    s.path = path;
    s.found = true;
    int number = 0;
    for (const std::string& line : SplitLines(text)) {
        ++number;
        const std::string where = path + " line " + std::to_string(number) + ": ";
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        // Tested after the comment check, so a comment in another encoding raises no problem.
        if (!ValidUtf8(t)) {
            s.problems.push_back(where + "is not UTF-8 text (save the file as UTF-8)");
            continue;
        }
        // Only the first '=' splits: "server=a=b" gives the value "a=b".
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
        // A later server line replaces an earlier one, so the earlier refusal must go too.
        if (key == "server") {
            // Kept with its refusal: the run refuses it by name rather than pass it over.
            s.serverRefusal.clear();
            if (!ServerAddressUsable(value)) s.serverRefusal = where + ServerAddressRefusal(value);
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
    // A link that leads nowhere exists all the same: someone meant a file to be there.
    if (!fs::exists(fs::symlink_status(p, ec))) return none;
    // Any text in why after the switch makes the file unreadable; fix starts with the advice for a
    // permission failure.
    std::string bytes, why, fix = "fix its permissions or remove it";
    switch (ReadRegularFile(path, kSettingsFileLimit, bytes, why)) {
        case RegularFileRead::Done:
            break;
        case RegularFileRead::CannotOpen:
        case RegularFileRead::ReadError:
            // is_directory follows links, so a link to a folder is caught too. If neither test
            // matches, why stays as ReadRegularFile left it.
            if (fs::is_directory(fs::status(p, ec))) {
                why = "it is not a regular file";
                fix = "remove it or put a settings file in its place";
            } else if (fs::is_symlink(fs::symlink_status(p, ec)) &&
                       !fs::exists(fs::status(p, ec))) {
                why = "it is a link to nothing";
                fix = "remove the link or give it its file";
            }
            break;
        case RegularFileRead::NotRegular:
            why = "it is not a regular file";
            fix = "remove it or put a settings file in its place";
            break;
        case RegularFileRead::TooLarge:
            why = "it is over 64 KiB";
            fix = "shorten it or remove it";
            break;
    }
    std::string text;
    // The decoder's reasons start with a verb ("holds a NUL byte"), hence the "it" put before
    // them.
    if (why.empty() && !DecodeSettingsText(bytes, text, why)) {
        why = "it " + why;
        fix = "save it as UTF-8 text or remove it";
    }
    if (!why.empty()) {
        none.unreadable = "The settings file " + path + " cannot be read (" + why + "): " + fix +
                          ". It may name the maker's keys, so no firmware is fetched or written "
                          "until it can be read.";
        return none;
    }
    return ParseSettings(text, path);
}

FirmwareSource ChooseFirmwareSource(const std::string& server, const std::string& firmware,
                                    const std::vector<SettingsFile>& files) {
    // One command-line value shuts out every file: a firmware given alone leaves server empty.
    if (!server.empty() || !firmware.empty()) return {server, firmware, "the command line"};
    // An earlier file's server beats a later file's firmware; firmware wins only within one file.
    for (const SettingsFile& f : files) {
        if (!f.firmware.empty()) return {{}, f.firmware, "settings " + f.path};
        if (!f.server.empty()) return {f.server, {}, "settings " + f.path};
    }
    return {};
}

std::string UserSettingsPath() {
#if defined(_WIN32)
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (!appData || !*appData) return {};
    const fs::path base(appData);
    // A relative base would make the settings depend on the current folder.
    if (!base.is_absolute()) return {};
    const std::u8string s = (base / L"mira-updater" / L"mira-updater.ini").u8string();
    return std::string(s.begin(), s.end());
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value counts as unset and HOME is tried instead.
    if (config && *config == '/') return std::string(config) + "/mira-updater/mira-updater.conf";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/mira-updater/mira-updater.conf";
    return {};
#endif
}

std::string MachineSettingsPath(const std::string& programDir) {
#if defined(_WIN32)
    // An empty folder would yield a bare file name, looked up in the current folder.
    if (programDir.empty()) return {};
    const std::u8string s = (PathOf(programDir) / L"mira-updater.ini").u8string();
    return std::string(s.begin(), s.end());
#else
    (void)programDir;
    return "/etc/mira-updater.conf";
#endif
}

}  // namespace mira
