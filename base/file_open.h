// Paths inside the program are UTF-8 on every system. These hand them to the system in its own
// form: on Windows through the wide (UTF-16) calls, since a narrow name goes through the ANSI
// code page there and "José" would become "JosÃ©".
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace mira {

// fopen of a UTF-8 path (_wfopen on Windows). Null with errno set, as fopen.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

// Flushes file to the system and asks the system to put it on the disk (fsync, _commit), so a
// power cut after it returns loses none of it. False with errno set when either fails.
bool SyncFile(std::FILE* file);

// Renames from over to (both UTF-8), replacing a file there. Where the system's rename cannot
// replace, the old file goes first (a moment without one). False with errno set when it fails.
bool RenameOver(const std::string& from, const std::string& to);

// Removes the file at a UTF-8 path, as std::remove: false with errno set when it cannot.
bool RemoveFile(const std::string& utf8Path);

// A std::filesystem path from UTF-8 text, and its UTF-8 text: the std::string constructor and
// string() use the ANSI code page on Windows (and string() throws on a name it cannot hold).
std::filesystem::path PathFromUtf8(const std::string& utf8Path);
std::string Utf8FromPath(const std::filesystem::path& path);

// An environment variable's value as UTF-8; empty when it is not set.
std::string EnvironmentUtf8(const char* name);

}  // namespace mira
