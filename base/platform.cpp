/*
 * Answers what the welcome page's actions are called, whether each is offered and how high its
 * button sits, the last building on the second.
 */
#include "base/platform.h"

#include <iterator>

namespace mira {

const char* PageActionCaption(PageAction action) {
    // Without a default label, compilers can warn when a new action has no case here.
    switch (action) {
        case PageAction::ChooseFirmware:
            return "Choose firmware\u2026";
        case PageAction::FirmwareServer:
            return "Firmware server\u2026";
        case PageAction::TryAgain:
            return "Try again";
        case PageAction::Station:
            return "Station";
        case PageAction::CopyCommand:
            return "Copy command";
    }
    return "";
}

bool Shows(const PageActions& a, PageAction action) {
    switch (action) {
        case PageAction::ChooseFirmware:
            return a.chooseFirmware;
        case PageAction::FirmwareServer:
            return a.firmwareServer;
        case PageAction::TryAgain:
            return a.tryAgain;
        case PageAction::Station:
            return a.station;
        case PageAction::CopyCommand:
            return a.copyCommand;
    }
    return false;
}

int PageActionTop(const PageActions& shown, PageAction action) {
    int top = 370;
    // Walks up from the lowest place, adding 26 of height for each shown action met before the
    // wanted one. With all five shown, Station gets 370 and CopyCommand 370 - 4 * 26 = 266.
    for (auto it = std::rbegin(kPageActionOrder);
         it != std::rend(kPageActionOrder) && *it != action; ++it)
        if (Shows(shown, *it)) top -= 26;
    return top;
}

}  // namespace mira
