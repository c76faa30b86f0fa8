#include "base/own_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/file_closer.h"
#include "base/file_open.h"
#include "base/user_data_dir.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

// The names on the list; false when there is no list.
bool ReadList(std::vector<std::string>& names) {
    std::unique_ptr<std::FILE, FileCloser> f(OpenFile(kOwnFilesList, "rb"));
    if (!f) return false;
    std::string line;
    for (int c; (c = std::fgetc(f.get())) != EOF;) {
        if (c == '\n') {
            if (!line.empty()) names.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) names.push_back(line);
    return true;
}

// Folders made by earlier versions have no list: the per-user data folder is the updater's own,
// whatever its files are.
bool InDefaultFolder() {
    const std::string own = UserDataDir();
    std::error_code ec;
    return !own.empty() && fs::equivalent(".", PathFromUtf8(own), ec) && !ec;
}

void WriteList(const std::vector<std::string>& names) {
    const std::string aside = std::string(kOwnFilesList) + ".new";
    std::unique_ptr<std::FILE, FileCloser> f(OpenFile(aside, "wb"));
    if (!f) return;
    bool ok = true;
    for (const std::string& n : names) ok = std::fprintf(f.get(), "%s\n", n.c_str()) >= 0 && ok;
    ok = std::fclose(f.release()) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(PathFromUtf8(aside), PathFromUtf8(kOwnFilesList), ec);
    if (ok && ec) {
        // A rename that does not replace: the old list goes first (a moment without one).
        RemoveFile(kOwnFilesList);
        ec.clear();
        fs::rename(PathFromUtf8(aside), PathFromUtf8(kOwnFilesList), ec);
    }
    if (!ok || ec) RemoveFile(aside);
}

// The list with name added (or dropped), keeping only names that exist.
void UpdateList(const std::string& name, bool add) {
    std::vector<std::string> names;
    if (!ReadList(names) && InDefaultFolder()) {
        // The first list of the updater's own folder takes in what an earlier version left.
        std::error_code ec;
        for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec))
            names.push_back(Utf8FromPath(it->path().filename()));
    }
    if (add) names.push_back(name);
    std::vector<std::string> kept;
    for (const std::string& n : names) {
        if ((add || n != name) && NameTaken(n) &&
            std::find(kept.begin(), kept.end(), n) == kept.end())
            kept.push_back(n);
    }
    WriteList(kept);
}

}  // namespace

bool NameTaken(const std::string& name) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(PathFromUtf8(name), ec));
}

bool IsOwnFile(const std::string& name) {
    std::vector<std::string> names;
    if (!ReadList(names)) return InDefaultFolder();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void RecordOwnFile(const std::string& name) {
    UpdateList(name, true);
}

bool RemoveOwnFile(const std::string& name) {
    if (!NameTaken(name)) return true;
    if (!IsOwnFile(name)) return false;
    if (!RemoveFile(name)) return false;  // in use: still ours, tried again later
    UpdateList(name, false);
    return true;
}

std::string LeftAloneText(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    const bool one = names.size() == 1;
    const char* it = one ? "it" : "them";
    // Short enough for the welcome page's cause (about 120 characters) with one name.
    return list + " in the working folder " + (one ? "is" : "are") +
           " not this updater's: it will not use or delete " + it + "; move " + it +
           " or use another --work-dir.";
}

}  // namespace mira
