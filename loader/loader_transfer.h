// Writing a firmware image through the chip's ISP loader.
#pragma once

#include <cstdint>

#include "base/progress.h"
#include "firmware/fw_source.h"

namespace mira {

struct HexImage;

// Reads the image from source ("rc": the built-in image; "file": tmp.hex), synchronises the
// loader, sends the image in numbered packets and checks the loader's final checksum against
// expectedSum (the catalogue's). Shows its own notices. Returns 1 when the loader confirmed the
// checksum. progress.begin comes before anything is sent, progress.step after each confirmed
// continuation packet with the image bytes sent so far and the image's length, progress.end
// after the last packet (before the final checksum).
// A downloaded image ("file") whose 16-bit sum is not expectedSum, or any image while
// expectedSum is 0, is refused before any packet; an unreadable or refused download is
// fetched again by the next update run.
int UpdateA(FwSource source, uint32_t expectedSum, const TransferProgress& progress);

// UpdateA's work once the image is read: refuses an image the loader cannot take (shorter than
// 48 bytes or longer than 131071) with a notice before anything is sent, then the transfer.
int TransferImageA(const HexImage& image, uint32_t expectedSum, const TransferProgress& progress);

}  // namespace mira
