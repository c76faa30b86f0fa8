// Saving a setting the window chose into the user's settings file, without ever losing the file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/file_open.h"
#include "base/fresh_file.h"
#include "base/regular_file.h"
#include "updater/settings_file.h"
#include "updater/settings_text.h"

namespace mira {
namespace {

namespace fs = std::filesystem;

// The file a name leads to through its links; false with why when a link leads nowhere or the
// chain is too long.
bool FollowLinks(fs::path& p, const std::string& name, std::string& why) {
    std::error_code ec;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path next = fs::read_symlink(p, ec);
        if (ec || hops == 16) {
            why = name + " is a link that cannot be followed";
            return false;
        }
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    if (p != PathFromUtf8(name) && !fs::exists(fs::symlink_status(p, ec))) {
        why = name + " is a link to nothing";
        return false;
    }
    return true;
}

// The line end the text uses first ("\n" when it has none).
std::string LineEndOf(const std::string& text) {
    const size_t at = text.find_first_of("\r\n");
    if (at == std::string::npos || text[at] == '\n') return "\n";
    return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

}  // namespace

bool SaveSetting(const std::string& path, const std::string& key, const std::string& value,
                 std::string& why) {
    const std::string other = key == "server" ? "firmware" : key == "firmware" ? "server" : "";
    std::error_code ec;
    fs::path target = PathFromUtf8(path);
    if (!FollowLinks(target, path, why)) return false;
    const std::string file = Utf8FromPath(target);
    std::string text, readWhy;
    bool hadMark = false;
    bool exists = fs::exists(fs::symlink_status(target, ec));
#ifndef _WIN32
    struct stat st {};
    const bool haveMode = exists && ::stat(file.c_str(), &st) == 0;
#endif
    if (exists) {
        std::string bytes;
        switch (ReadRegularFile(file, kSettingsFileLimit, bytes, readWhy)) {
            case RegularFileRead::Done:
                break;
            case RegularFileRead::NotRegular:
                why = path + " is not a regular file";
                return false;
            case RegularFileRead::TooLarge:
                why = path + " is over 64 KiB";
                return false;
            default:
                why = path + " cannot be read" + (readWhy.empty() ? "" : " (" + readWhy + ")");
                return false;
        }
        hadMark = bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 ||
                  bytes.rfind("\xFE\xFF", 0) == 0;
        if (!DecodeSettingsText(bytes, text, readWhy)) {
            why = path + " " + readWhy;
            return false;
        }
    }
    const std::string eol = LineEndOf(text);
    std::string kept;
    for (const std::string& line : SplitLines(text)) {
        const std::string k = SettingKeyOf(line);
        if (k == key || (!other.empty() && k == other)) continue;
        kept += line + eol;
    }
    kept += key + "=" + value + eol;
    // A file that had a byte-order mark keeps one (UTF-8's now), and so does a text whose first
    // bytes would read as one: the reader takes a mark for the encoding, not for the text.
    if (hadMark || kept.rfind("\xEF\xBB\xBF", 0) == 0 || kept.rfind("\xFF\xFE", 0) == 0 ||
        kept.rfind("\xFE\xFF", 0) == 0)
        kept.insert(0, "\xEF\xBB\xBF");
    fs::create_directories(target.parent_path(), ec);
    fs::path aside = target;
    aside += ".new";
    const std::string asideName = Utf8FromPath(aside);
    std::FILE* out = CreateFreshFile(asideName);
    if (!out) {
        why = path + " cannot be written (" + asideName + ": " + std::strerror(errno) + ")";
        return false;
    }
    bool written = true;
#ifndef _WIN32
    if (haveMode) written = ::fchmod(::fileno(out), st.st_mode & 07777) == 0;
#endif
    written = written && std::fwrite(kept.data(), 1, kept.size(), out) == kept.size();
    written = std::fflush(out) == 0 && written;
    const int writeError = errno;
    written = std::fclose(out) == 0 && written;
    if (!written) {
        why = path + " cannot be written (" + std::strerror(writeError) + ")";
        RemoveFile(asideName);
        return false;
    }
    fs::rename(aside, target, ec);
    if (ec) {
        why = path + " cannot be written: " + ec.message();
        RemoveFile(asideName);
        return false;
    }
    return true;
}

}  // namespace mira
