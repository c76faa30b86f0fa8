// The working-directory files of the catalogue, deleted at start-up, at FINISH and at exit.
#pragma once

#include <string>
#include <vector>

namespace mira {

inline constexpr const char* TEMP_FILES[] = {".//tmp.hex",  ".//upg.txt",  ".//bad.txt",
                                             ".//bad2.txt", ".//tmpa.hex", ".//tmpb.hex",
                                             ".//newid.txt"};

// Deletes each of TEMP_FILES in order that this updater made (IsOwnFile), then the hidden partial
// downloads of those names that a killed run left (".tmp.hex.part" and 16 hexadecimal digits); a
// file that is absent or in use is left alone. Returns the names held by files that are not ours,
// which stay as they are.
std::vector<std::string> DeleteTempFiles();

}  // namespace mira
