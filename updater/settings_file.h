// The settings files: where the firmware comes from when the command line does not say, for a
// person who starts the program from a menu.
//
// A settings file holds "key=value" lines; blank lines and lines starting with '#' or ';' are
// comments. Keys: "server" (the forms of --server), "firmware" (a local Intel HEX file) and
// "catalogue-key" (a PEM public key of the maker's, repeatable: the catalogue's files must be
// signed by one of the keys the files and the build name). The
// user's own file stands above the machine's (a packager's or the installer's), the command line
// above both, the build's default below them.
#pragma once

#include <string>
#include <vector>

namespace mira {

struct SettingsFile {
    std::string path;
    bool found = false;  // the file exists and could be read
    // The file exists but could not be read whole: what is wrong and what to do, naming the
    // file. It may have named the maker's keys, so nothing is fetched or written meanwhile.
    std::string unreadable;
    std::string server;
    // The server line's value is in a form the updater cannot use: "PATH line N: ... Give ..."
    // (server still holds the value: it is refused by name, never passed over).
    std::string serverRefusal;
    std::string firmware;
    std::vector<std::string> catalogueKeys;  // as written: relative to the file's folder
    // Malformed lines, each "PATH line N: what is wrong"; they are ignored.
    std::vector<std::string> problems;
};

// The largest settings file read (or saved into).
inline constexpr unsigned kSettingsFileLimit = 64u << 10;

// The key of a settings line ("server" of " server = x"); empty for a comment or a blank line.
std::string SettingKeyOf(const std::string& line);

// The settings in text, read as the file at path.
SettingsFile ParseSettings(const std::string& text, const std::string& path);

// Reads the file at path (UTF-8, or UTF-16 with its byte-order mark); a missing file is not found
// and no problem. A file that exists but cannot be read whole (no permission, over 64 KiB, no
// regular file, a link to nothing, a NUL byte, UTF-16 without its mark) yields nothing but its
// unreadable text. Never waits on what the name turns out to be (a pipe, a device).
SettingsFile ReadSettingsFile(const std::string& path);

// The user's settings file ($XDG_CONFIG_HOME/mira-updater/mira-updater.conf, else
// ~/.config/...; %APPDATA%\mira-updater\mira-updater.ini on Windows). Empty when there is none.
std::string UserSettingsPath();
// The machine's settings file: /etc/mira-updater.conf; on Windows mira-updater.ini in
// programDir (the installer writes it there).
std::string MachineSettingsPath(const std::string& programDir);

// Where the firmware comes from, and what the run line says of it.
struct FirmwareSource {
    std::string server;    // empty: none named (the build's default, or the demo catalogue)
    std::string firmware;  // a local file; empty: the server
    std::string origin;    // "the command line", "settings PATH", or empty when nothing named one
};

// The first of the command line (its --server and --firmware) and the files, in order, that names
// a server or a firmware file decides; within one file a firmware file wins over a server.
// Nothing named: all empty.
FirmwareSource ChooseFirmwareSource(const std::string& server, const std::string& firmware,
                                    const std::vector<SettingsFile>& files);

// Sets key=value in the settings file at path, keeping its other lines and comments byte for
// byte, and drops the other source key (a server chosen replaces a firmware file and the other
// way round). Only a file read whole is saved into: one that cannot be read, is over 64 KiB, or
// is no regular file (a pipe, a device, a folder) is left as it is and the save refused. A link
// stays a link: the file it leads to is the one written. The new text is written into a file
// made afresh beside it (never through a link found there), with the file's mode, then renamed
// into place; the folder is created when missing. False with why when it was not saved.
bool SaveSetting(const std::string& path, const std::string& key, const std::string& value,
                 std::string& why);

}  // namespace mira
