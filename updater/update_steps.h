// The protocol steps as the wizard and the engineering panel run them: the catalogue's checksum
// goes to the loader, progress goes to the bar or the page, an abandoned step shows the failure
// page. The protocols themselves know nothing of pages.
#pragma once

#include <string_view>

#include "base/progress.h"
#include "firmware/fw_source.h"

namespace mira {

struct HexImage;

// The loader path with the catalogue's expected checksum: 1 when the loader confirmed it.
// While uiActive is set, the bar follows the share of the image written (a full bar keeps the
// page at step 19) and messages are pumped after each packet; otherwise the bar is shown and
// follows offset / 450.
int UpdateA(FwSource source);
int TransferImageA(const HexImage& image);

// The adapter path: 1 on success, 0 otherwise; an abandoned transfer leaves the Failed page.
// While uiActive is set, the page's step follows the package count / 25 (at most 19);
// otherwise the bar is shown and follows the count / 5.
int UpdateB();
int SendHexTextB(std::string_view text);

// A step's outcome for the wizard: 1 when Done, else 0; Abandoned sets the Failed page (the mode
// switches' bounds that ran out, UpdateB's lost packages).
int PageOf(Outcome outcome);

}  // namespace mira
