#include "firmware/builtin_hex.h"

#include "base/notice.h"
#include "base/trace_log.h"
#include "res/embedded_resources.h"

namespace mira {

bool LoadBuiltInHex(int id, const char*& text, size_t& length) {
    const EmbeddedResource* r = FindEmbeddedResource("HEX", id);
    if (!r) {
        TraceFormat("hRes = FindResource(), GetLastError(): 0x%x \n", kErrorResourceNameNotFound);
        ShowNotice("ERROR", "Resource (.HEX) FAIL !!! ");
        return false;
    }
    text = r->bytes;
    length = r->size;
    return true;
}

}  // namespace mira
