// --firmware FILE: a local Intel HEX file in place of the online catalogue, for offline use.
#pragma once

#include <string>

namespace mira {

// The file to use (an absolute path; empty: the catalogue as usual).
void SetLocalFirmware(const std::string& path);
const std::string& LocalFirmware();

// What the catalogue fetch does with a local file: copies it to "tmp.hex" (the user's file is
// only read), reads the copy as the loader path reads it and takes its 16-bit sum as
// expectedChecksum, so the final check proves that what was written is that file. The file's
// name stands for the version. A file that cannot be read, or that holds no data the loader path
// reads, gets an error notice and leaves no "tmp.hex". Returns 1 when the firmware is ready.
int UseLocalFirmware();

// The text the welcome page shows in place of the latest version: "Firmware file\n<name>".
std::string LocalFirmwareLabel();

}  // namespace mira
