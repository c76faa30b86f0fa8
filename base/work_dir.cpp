#include "base/work_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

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
    const char* env = std::getenv("MIRA_WORK_DIR");
    if (env && env[0]) return env;
    return UserDataDir();
}

bool EnterWorkDir(const std::string& folder, std::string& errorText) {
    if (folder.empty()) {
        errorText = "no working folder is known (HOME is not set): give one with --work-dir DIR";
        return false;
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (!ec) fs::create_directories(absolute, ec);
    if (!ec) fs::current_path(absolute, ec);
    if (ec) {
        errorText = "cannot use the working folder " + folder + ": " + ec.message() +
                    "; give another with --work-dir DIR";
        return false;
    }
    EnteredPath() = fs::current_path(ec).string();
    return true;
}

const std::string& WorkDirPath() {
    return EnteredPath();
}

}  // namespace mira
