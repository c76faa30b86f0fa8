// Files the program writes under a name it owns, never through a link someone put there.
#pragma once

#include <cstdio>
#include <string>

namespace mira {

// Removes whatever non-folder entry holds path (a file, a symlink, a hard link to another file:
// the link goes, its target stays untouched), then creates a new regular file there exclusively
// and opens it for binary writing. Null with errno set when that cannot be done.
std::FILE* CreateFreshFile(const std::string& path);

// Creates path exclusively, for binary writing: fails (EEXIST) when any entry, a dangling symlink
// included, holds the name. Never follows a link.
std::FILE* CreateExclusiveFile(const std::string& path);

}  // namespace mira
