// The protocol steps as the wizard and the engineering panel run them: what the catalogue found
// (the firmware text and its checksum) goes to the loader, progress goes to the bar or the page, an
// abandoned step shows the failure page. The protocols themselves know nothing of pages.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/progress.h"
#include "firmware/fw_source.h"

namespace mira {

struct CatalogueResult;
struct HexImage;

// The loader path: the built-in image ("rc") or the catalogue's firmware text ("file"), checked
// against the catalogue's expected sum: 1 when the loader confirmed it. A firmware text that could
// not be read or was refused is fetched again by the next update run. While uiActive is set, the
// bar follows the share of the image written (a full bar keeps the page at step 19) and messages
// are pumped after each packet; otherwise the bar is shown and follows offset / 450.
int UpdateA(FwSource source, const CatalogueResult& firmware);
int TransferImageA(const HexImage& image, uint32_t expectedSum);

// The adapter path: 1 on success, 0 otherwise; an abandoned transfer leaves the Failed page.
// While uiActive is set, the page's step follows the package count / 25 (at most 19);
// otherwise the bar is shown and follows the count / 5.
int UpdateB();
int SendHexTextB(std::string_view text);

// A step's outcome for the wizard: 1 when Done, else 0; Abandoned sets the Failed page (the mode
// switches' bounds that ran out, UpdateB's lost packages).
int PageOf(Outcome outcome);

}  // namespace mira
