#include "station/station_logs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_open.h"

namespace mira {

namespace fs = std::filesystem;

void PassedLogs::Open(const std::string& folder, size_t keep) {
    folder_ = folder;
    keep_ = keep;
    names_.clear();
    const fs::path dir = PathFromUtf8(folder);
    if (std::FILE* in = OpenFile(Utf8FromPath(dir / kPassedLogsList), "rb")) {
        std::string text;
        char chunk[65536];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            text.append(chunk, got);
        std::fclose(in);
        size_t at = 0;
        // Only whole lines: a last one cut short is no name.
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string name = text.substr(at, end - at);
            std::error_code ec;
            // A plain name in the folder, never a path out of it.
            if (name.empty() || name.find_first_of("/\\:") != std::string::npos) continue;
            if (fs::is_regular_file(dir / PathFromUtf8(name), ec)) names_.push_back(name);
        }
    }
    std::string error;
    Prune(error);
}

bool PassedLogs::Passed(const std::vector<std::string>& names, std::string& error) {
    names_.insert(names_.end(), names.begin(), names.end());
    return Prune(error);
}

// The list is written first (aside, then renamed into place), then the files it no longer names
// are removed: a cut between the two leaves a log too many, never a listed one missing.
bool PassedLogs::Prune(std::string& error) {
    std::deque<std::string> gone;
    while (names_.size() > keep_) {
        gone.push_back(names_.front());
        names_.pop_front();
    }
    const fs::path dir = PathFromUtf8(folder_);
    const std::string list = Utf8FromPath(dir / kPassedLogsList);
    const std::string aside = list + ".new";
    std::FILE* out = OpenFile(aside, "wb");
    if (!out) {
        error = "cannot write " + aside + ": " + std::strerror(errno);
        names_.insert(names_.begin(), gone.begin(), gone.end());
        return false;
    }
    bool ok = true;
    for (const std::string& name : names_) {
        const std::string line = name + '\n';
        ok = ok && std::fwrite(line.data(), 1, line.size(), out) == line.size();
    }
    ok = ok && SyncFile(out);
    std::fclose(out);
    std::error_code ec;
    if (!ok || !RenameOver(aside, list)) {
        fs::remove(PathFromUtf8(aside), ec);
        error = "cannot write " + list;
        names_.insert(names_.begin(), gone.begin(), gone.end());
        return false;
    }
    for (const std::string& name : gone) fs::remove(dir / PathFromUtf8(name), ec);
    return true;
}

}  // namespace mira
