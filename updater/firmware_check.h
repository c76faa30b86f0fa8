// Whether the firmware the catalogue made ready can be written: checked before START is offered,
// so that an update is started only when it can succeed.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/catalogue.h"

namespace mira {

enum class FirmwareVerdict {
    NotFetched,        // no fetch has been made yet, or one is running
    Ready,             // read, strictly too, and its sum is the one the final check compares
    NoServer,          // no firmware server is set and no file was chosen
    Unreachable,       // the server could not be reached
    NotDownloaded,     // the index or the firmware it names could not be downloaded
    Damaged,           // the text is no sound Intel HEX (a record checksum, a malformed line...)
    NotLoadable,       // no image the loader can take (too short, too long, no data)
    NoChecksum,        // the index gives no checksum to check the image against
    SumDisagrees,      // the index's checksum is not the image's: the server disagrees with itself
    LocalRefused,      // the chosen firmware file cannot be used
    NotSigned,         // a key is trusted and a file (the index, the firmware) is not signed by it
    TrustUnknown,      // which keys to trust is unknown (an unreadable settings file): none fetched
    ServerRefused,     // the server's address is in a form the updater refuses: none fetched
    StatementRefused,  // the maker's signed statement refuses the catalogue (expired, older...)
};

struct FirmwareInHand {
    FirmwareVerdict verdict = FirmwareVerdict::NotFetched;
    std::string detail;  // the words of the failure (the library's, the reader's), if any
    uint16_t expectedSum = 0;
    uint16_t imageSum = 0;
    int32_t length = 0;
};

// Looks at what the last fetch found and reads the firmware text at its path, silently: no
// notice, no trace beyond the readers' own (in ctx's log). The loader path reads the same file
// again at START.
FirmwareInHand CheckFirmwareInHand(Context& ctx, const Catalogue& catalogue);

}  // namespace mira
