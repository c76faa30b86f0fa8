/*
 * Looks for the MIRA application first and the chip loader second, keeping the handle in
 * adapterState and the loader's presence in modeState.
 */
#include "modes/product_id.h"

#include "adapter/adapter_commands.h"
#include "base/notice.h"
#include "base/trace_log.h"
#include "modes/loader_mode.h"
#include "usb/open_device.h"

namespace mira {

bool findUsbProduct() {
    if (SearchInto(adapterState.adapterDevice, VIDPID_MIRA)) {
        ShowNotice("ok", "Found Quarn MIRA Adapter");
        TraceLog(" findUsbProduct(): MIRA Family\n");
        return true;
    }
    if (SearchInto(adapterState.adapterDevice, VIDPID_LDROM)) {
        modeState.loaderFound = 1;
        return true;
    }
    ShowNotice("ERROR (in findUsb)", "VIDPID Uknow");
    return false;
}

void OnAskMode() {
    // The result is dropped: the notices and loaderFound carry it.
    findUsbProduct();
}

}  // namespace mira
