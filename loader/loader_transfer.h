// Writing a firmware image through the chip's ISP loader.
#pragma once

namespace mira {

// Reads the image from source ("rc": the built-in image; "file": tmp.hex), synchronises the
// loader, sends the image in numbered packets and checks the loader's final checksum against
// expectedChecksum. Shows its own notices. Returns 1 when the loader confirmed the checksum.
int UpdateA(const char* source);

// Engineering command 12: UpdateA with the built-in image; the Complete page on success.
void OnUpdateA();

}  // namespace mira
