/*
 * Picks the working folder, makes it the process's current directory and remembers its absolute
 * path for later messages. EnterWorkDir takes what ChooseWorkDir returned, including the empty
 * string, which it turns into an error.
 */
#include "base/work_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/file_open.h"
#include "base/user_data_dir.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

std::string& EnteredPath() {
    static std::string path;
    return path;
}

}  // namespace

std::string ChooseWorkDir(const std::string& option) {
    if (!option.empty()) return option;
    const std::string env = EnvironmentUtf8("MIRA_WORK_DIR");
    if (!env.empty()) return env;
    return UserDataDir();
}

bool EnterWorkDir(const std::string& folder, std::string& errorText) {
    if (folder.empty()) {
        errorText = "no working folder is known (HOME is not set): give one with --work-dir DIR";
        return false;
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(PathFromUtf8(folder), ec);
    // Errors are read from ec, not from the result, which is also false when the folder already
    // exists. The directory change comes last, so an earlier failure leaves the current directory
    // alone.
    if (!ec) fs::create_directories(absolute, ec);
    if (!ec) fs::current_path(absolute, ec);
    if (ec) {
        errorText = "cannot use the working folder " + folder + ": " + ec.message() +
                    "; give another with --work-dir DIR";
        return false;
    }
    EnteredPath() = Utf8FromPath(fs::current_path(ec));
    return true;
}

const std::string& WorkDirPath() {
    return EnteredPath();
}

}  // namespace mira
