// The protocol steps as the wizard and the engineering panel run them: what the catalogue found
// (the firmware text and its checksum) goes to the loader, progress goes to the bar or the page, an
// abandoned step shows the failure page. The protocols themselves know nothing of pages.
#pragma once

#include <cstdint>
#include <string_view>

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

// The mode switches; a switch that ran out of time sets the Failed page.
void OnStartA();
void OnQuitA();

// Engineering commands 12 and 3: UpdateA with the built-in image, UpdateB; the Complete page on
// success.
void OnUpdateA();
void OnUpdateB();

// Engineering commands 11 and 18 (the loader alone).
void OnGetVersion();  // shows the loader's version reply
void OnSyncPackno();  // synchronises the loader's packet number

}  // namespace mira
