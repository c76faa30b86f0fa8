#include "firmware/temp_files.h"
#include "base/file_open.h"
#include "base/own_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace mira {

namespace {

// ".NAME.part" and 16 hexadecimal digits: the temporary a download writes before it is placed.
bool OwnPartialName(const std::string& entry) {
    for (const char* path : TEMP_FILES) {
        const char* base = std::strrchr(path, '/');
        const std::string prefix = std::string(".") + (base ? base + 1 : path) + ".part";
        if (entry.size() != prefix.size() + 16 || entry.compare(0, prefix.size(), prefix) != 0)
            continue;
        return entry.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
    }
    return false;
}

}  // namespace

std::vector<std::string> DeleteTempFiles() {
    std::vector<std::string> leftAlone;
    for (const char* path : TEMP_FILES) {
        const std::string name = path + 3;  // without ".//"
        if (NameTaken(name) && !IsOwnFile(name))
            leftAlone.push_back(name);
        else
            RemoveOwnFile(name);
    }
    // Hidden partial downloads a killed run left behind; only names of that exact pattern.
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = Utf8FromPath(it->path().filename());
        if (OwnPartialName(name)) fs::remove(it->path(), ec);
    }
    return leftAlone;
}

}  // namespace mira
