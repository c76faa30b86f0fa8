// A file that appears under its name complete or not at all, and never replaces another.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

#include "firmware/ftp_client.h"

namespace mira {

// Writes go to a hidden temporary beside the final name; Commit links it into place only while
// the name is free, so an existing file, or a symlink (even a dangling one), stays as it was and
// nothing is ever written through it. Whatever is not committed is removed.
class NewFile {
  public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // LocalExists when the name is taken already (nothing is created); LocalWrite when the
    // temporary cannot be created. errorText says which.
    FtpError Open(const std::filesystem::path& path, std::string& errorText);
    bool Write(const void* data, std::size_t size);
    // Completes the temporary and links it to the final name. LocalExists when the name was
    // taken meanwhile, LocalWrite when the data could not be written.
    FtpError Commit(std::string& errorText);

  private:
    void Discard();

    std::filesystem::path path_, temp_;
    std::FILE* file_ = nullptr;
    bool writeFailed_ = false;
};

}  // namespace mira
