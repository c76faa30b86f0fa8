// Reading a file the user named, bounded and without blocking on whatever the name turns out to be.
#pragma once

#include <cstdint>
#include <string>

namespace mira {

enum class RegularFileRead {
    Done,
    CannotOpen,  // why holds the system's words ("No such file or directory", "Is a directory")
    NotRegular,  // a device, a pipe, a socket: nothing was read from it
    TooLarge,    // more than limit bytes: nothing kept
    ReadError,   // why holds the system's words
};

// Reads the regular file at path whole into text, at most limit bytes. Anything but a regular
// file is refused before a byte is read, and opening it never waits (a pipe without a writer, a
// terminal). On failure text is empty and why says what the system said, if it said anything.
RegularFileRead ReadRegularFile(const std::string& path, std::uint64_t limit, std::string& text,
                                std::string& why);

// True when both names reach the same file (device and inode; on Windows the volume and the
// file index), through links included. False when either cannot be reached.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace mira
