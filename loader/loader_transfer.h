// Writing a firmware image through the chip's ISP loader.
#pragma once

namespace mira {

struct HexImage;

// Reads the image from source ("rc": the built-in image; "file": tmp.hex), synchronises the
// loader, sends the image in numbered packets and checks the loader's final checksum against
// expectedChecksum. Shows its own notices. Returns 1 when the loader confirmed the checksum.
// A downloaded image ("file") whose 16-bit sum is not expectedChecksum, or any image while
// expectedChecksum is 0, is refused before any packet; an unreadable or refused download is
// fetched again by the next update run.
int UpdateA(const char* source);

// UpdateA's work once the image is read: refuses an image the loader cannot take (shorter than
// 48 bytes or longer than 131071) with a notice before anything is sent, then the transfer.
int TransferImageA(const HexImage& image);

// Engineering command 12: UpdateA with the built-in image; the Complete page on success.
void OnUpdateA();

}  // namespace mira
