// Any bytes as a firmware text, under both line rules: no crash, no read or write out of bounds,
// no undefined behaviour, and the image stays within its capacity. The file rules must give the
// same image however the file's bytes arrive in reads.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "firmware/hex_image.h"
#include "firmware/hex_lines.h"
#include "sim/own_context.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckImage(const mira::HexImage& image, size_t textSize) {
    Check(image.capacity == textSize / 2);
    Check(image.dataTotalLen >= 0);
    Check(image.bytes.size() == static_cast<size_t>(image.dataTotalLen));
    Check(image.bytes.size() <= image.capacity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mira::OwnContext ctx;

    mira::HexImage rc;
    Check(mira::BuildHexImage(ctx, text, mira::kFwSourceRc, rc));
    CheckImage(rc, size);

    mira::HexImage file;
    Check(mira::BuildHexImage(ctx, text, mira::kFwSourceFile, file));
    CheckImage(file, size);

    const size_t chunk = size ? 1 + data[size - 1] % 61 : 1;
    mira::TextModeLines lines(mira::ReadFromMemory(text), chunk);
    mira::HexImage chunked;
    mira::BuildHexImage(ctx, lines, file.capacity, chunked);
    Check(chunked.bytes == file.bytes);
    return 0;
}
