// A file that appears under its name complete or not at all, and never replaces another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "firmware/ftp_client.h"

namespace mira {

// Writes go to a hidden temporary beside the final name (".NAME.partXXXXXXXXXXXXXXXX"); Commit
// places it only while the name is free, so an existing file, or a symlink (even a dangling one),
// stays as it was and nothing is ever written through it. Whatever is not committed is removed.
class NewFile {
  public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // LocalExists when the name is taken already (nothing is created); LocalWrite when the
    // temporary cannot be created. errorText says which.
    FtpError Open(const std::filesystem::path& path, std::string& errorText);
    // At most limit bytes are taken (set before writing); a write past it fails.
    void SetLimit(std::uint64_t limit) { limit_ = limit; }
    // False once a write failed or would pass the limit; nothing more is written then.
    bool Write(const void* data, std::size_t size);
    // Why the writes stopped: the limit, or the system's error (disk full...).
    std::string WriteError() const;
    bool OverLimit() const { return overLimit_; }
    // Completes the temporary and places it under the final name (PlaceNoReplace). LocalExists
    // when the name was taken meanwhile, SizeBound past the limit, LocalWrite when the data could
    // not be written or placed (errorText has the system's error).
    FtpError Commit(std::string& errorText);

  private:
    void Discard();

    std::filesystem::path path_, temp_;
    std::FILE* file_ = nullptr;
    bool writeFailed_ = false, overLimit_ = false;
    int writeErrno_ = 0;
    std::uint64_t limit_ = UINT64_MAX, written_ = 0;
};

}  // namespace mira
