// The working-directory files of the catalogue, deleted at start-up, at FINISH and at exit.
#pragma once

namespace mira {

inline constexpr const char* TEMP_FILES[] = {".//tmp.hex",  ".//upg.txt",  ".//bad.txt",
                                             ".//bad2.txt", ".//tmpa.hex", ".//tmpb.hex",
                                             ".//newid.txt"};

// Deletes each of TEMP_FILES in order; a file that is absent or in use is left alone.
void DeleteTempFiles();

}  // namespace mira
