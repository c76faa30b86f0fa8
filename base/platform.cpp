#include "base/platform.h"

namespace mira {

const char* PageActionCaption(PageAction action) {
    switch (action) {
        case PageAction::ChooseFirmware:
            return "Choose firmware\u2026";
        case PageAction::FirmwareServer:
            return "Firmware server\u2026";
        case PageAction::TryAgain:
            return "Try again";
    }
    return "";
}

}  // namespace mira
