#include "firmware/new_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "base/file_open.h"
#include "base/fresh_file.h"
#include "firmware/ftp_client.h"
#include "firmware/place_file.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

// Present in any form: a file, a folder, a symlink even when it points nowhere.
bool NameTaken(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::string NewFile::WriteError() const {
    if (overLimit_) return FtpSizeBoundText(Utf8FromPath(path_.filename()), limit_);
    return "cannot write " + Utf8FromPath(path_) + ": " + std::strerror(writeErrno_);
}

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
    writeFailed_ = overLimit_ = false;
    writeErrno_ = 0;
    written_ = 0;
    if (NameTaken(path)) {
        errorText = Utf8FromPath(path) + " exists already; it is left as it is";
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
        name += Utf8FromPath(path.filename());
        name += suffix;
        fs::path temp = dir / name;
        file_ = CreateExclusiveFile(Utf8FromPath(temp));
        if (file_) {
            temp_ = temp;
            return FtpError::None;
        }
        if (errno != EEXIST) break;
    }
    errorText = "cannot create a file beside " + Utf8FromPath(path) + ": " + std::strerror(errno);
    return FtpError::LocalWrite;
}

bool NewFile::Write(const void* data, std::size_t size) {
    if (!file_ || writeFailed_ || overLimit_) return false;
    if (size > limit_ - written_) {
        overLimit_ = true;
        return false;
    }
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
        writeFailed_ = true;
        writeErrno_ = errno;
    }
    written_ += size;
    return !writeFailed_;
}

FtpError NewFile::Commit(std::string& errorText) {
    if (!file_) {
        errorText = "nothing to write to " + Utf8FromPath(path_);
        return FtpError::LocalWrite;
    }
    if (overLimit_) {
        errorText = WriteError();
        Discard();
        return FtpError::SizeBound;
    }
    bool ok = !writeFailed_ && std::fflush(file_) == 0;
    if (!writeFailed_ && !ok) writeErrno_ = errno;
    ok = std::fclose(file_) == 0 && ok;
    if (!ok && writeErrno_ == 0) writeErrno_ = errno;
    file_ = nullptr;
    if (!ok) {
        writeFailed_ = true;
        errorText = WriteError();
        Discard();
        return FtpError::LocalWrite;
    }
    const int e = PlaceNoReplace(Utf8FromPath(temp_), Utf8FromPath(path_));
    Discard();
    if (e == 0) return FtpError::None;
    if (e == EEXIST) {
        errorText = Utf8FromPath(path_) + " exists already; it is left as it is";
        return FtpError::LocalExists;
    }
    errorText = "cannot place " + Utf8FromPath(path_) + ": " + std::strerror(e);
    return FtpError::LocalWrite;
}

}  // namespace mira
