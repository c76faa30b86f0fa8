// Any bytes as a firmware text, read strictly by address: no crash, no read or write out of
// bounds, no undefined behaviour, a bounded image, and every note describable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "firmware/hex_strict.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const mira::StrictHex hex = mira::ReadHexStrict(text);
    // The span is bounded (64 MiB) whatever the addresses say.
    Check(hex.bytes.size() <= (64u << 20));
    for (const mira::HexNote& note : hex.notes) Check(!mira::DescribeNote(note).empty());
    // The same text twice reads the same.
    const mira::StrictHex again = mira::ReadHexStrict(text);
    Check(again.bytes == hex.bytes && again.notes.size() == hex.notes.size());
    return 0;
}
