// The working-directory files of the catalogue, deleted at start-up, at FINISH and at exit.
#pragma once

namespace mira {

inline constexpr const char* TEMP_FILES[] = {".//tmp.hex",  ".//upg.txt",  ".//bad.txt",
                                             ".//bad2.txt", ".//tmpa.hex", ".//tmpb.hex",
                                             ".//newid.txt"};

// Deletes each of TEMP_FILES in order, then the hidden partial downloads of those names that a
// killed run left (".tmp.hex.part" and 16 hexadecimal digits); a file that is absent or in use
// is left alone.
void DeleteTempFiles();

}  // namespace mira
