#include "firmware/new_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace mira {

namespace fs = std::filesystem;

namespace {

// Present in any form: a file, a folder, a symlink even when it points nowhere.
bool NameTaken(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

NewFile::~NewFile() {
    Discard();
}

void NewFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
}

FtpError NewFile::Open(const fs::path& path, std::string& errorText) {
    Discard();
    path_ = path;
    writeFailed_ = false;
    if (NameTaken(path)) {
        errorText = path.string() + " exists already; it is left as it is";
        return FtpError::LocalExists;
    }
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Exclusive creation: a name someone else holds is never opened.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part%016llx",
                      static_cast<unsigned long long>(random()));
        std::string name = ".";
        name += path.filename().string();
        name += suffix;
        fs::path temp = dir / name;
        file_ = std::fopen(temp.string().c_str(), "wbx");
        if (file_) {
            temp_ = temp;
            return FtpError::None;
        }
        if (errno != EEXIST) break;
    }
    errorText = "cannot create a file beside " + path.string() + ": " + std::strerror(errno);
    return FtpError::LocalWrite;
}

bool NewFile::Write(const void* data, std::size_t size) {
    if (!file_ || writeFailed_) return false;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) writeFailed_ = true;
    return !writeFailed_;
}

FtpError NewFile::Commit(std::string& errorText) {
    if (!file_) {
        errorText = "nothing to write to " + path_.string();
        return FtpError::LocalWrite;
    }
    bool ok = !writeFailed_ && std::fflush(file_) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) {
        errorText = "cannot write " + path_.string() + ": " + std::strerror(errno);
        Discard();
        return FtpError::LocalWrite;
    }
    // A hard link fails when the name exists, whatever it is: nothing is replaced, and the
    // check and the placing are one step.
    std::error_code ec;
    fs::create_hard_link(temp_, path_, ec);
    Discard();
    if (!ec) return FtpError::None;
    if (ec == std::errc::file_exists) {
        errorText = path_.string() + " exists already; it is left as it is";
        return FtpError::LocalExists;
    }
    errorText = "cannot place " + path_.string() + ": " + ec.message();
    return FtpError::LocalWrite;
}

}  // namespace mira
