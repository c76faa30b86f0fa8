/*
 * Looks up an embedded HEX image and points the caller at its bytes without copying.
 */
#include "firmware/builtin_hex.h"

#include "base/context.h"
#include "res/embedded_resources.h"

namespace mira {

bool LoadBuiltInHex(Context& ctx, int id, const char*& text, size_t& length) {
    const EmbeddedResource* r = FindEmbeddedResource("HEX", id);
    if (!r) {
        // The code is a fixed constant, so 1814 prints as 0x716.
        ctx.trace.Trace("hRes = FindResource(), GetLastError(): 0x%x \n",
                        kErrorResourceNameNotFound);
        ctx.notices.Show("ERROR", "Resource (.HEX) FAIL !!! ");
        return false;
    }
    // On failure text and length stay unchanged.
    text = r->bytes;
    length = r->size;
    return true;
}

}  // namespace mira
