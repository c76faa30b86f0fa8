// Writing a firmware image through the chip's ISP loader.
#pragma once

#include <cstdint>

#include "base/progress.h"
#include "firmware/fw_source.h"

namespace mira {

struct CatalogueResult;
struct HexImage;

// Reads the image the loader path writes: the built-in one (source "rc") or the firmware text the
// catalogue made ready (source "file": firmware.firmwarePath; a text that cannot be read gets a
// notice with firmware.downloadError). A downloaded image that is damaged, or whose 16-bit sum is
// not firmware.expectedSum (any image while that is 0), is refused with a notice. False after
// its notice; nothing has been sent.
[[nodiscard]] bool ReadImageA(FwSource source, const CatalogueResult& firmware, HexImage& image);

// Refuses an image the loader cannot take (shorter than 48 bytes or longer than 131071) with a
// notice before anything is sent; otherwise synchronises the loader, sends the image in numbered
// packets and checks the loader's final checksum against expectedSum (the catalogue's). Shows its
// own notices. Returns 1 when the loader confirmed the checksum. progress.begin comes before
// anything is sent, progress.step after each confirmed continuation packet with the image bytes
// sent so far and the image's length, progress.end after the last packet (before the final
// checksum).
int TransferImageA(const HexImage& image, uint32_t expectedSum, const TransferProgress& progress);

}  // namespace mira
