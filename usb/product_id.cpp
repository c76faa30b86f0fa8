/*
 * Searches for the adapter, then the loader, and keeps either find in the same handle,
 * state.adapterDevice; the notice appears only for an adapter or for no find.
 */
#include "usb/product_id.h"

#include "app/trace/notice.h"
#include "app/trace/trace_log.h"
#include "app/updater_state.h"
#include "usb/open_device.h"

namespace mira {

bool findUsbProduct() {
    if (SearchInto(state.adapterDevice, VIDPID_MIRA)) {
        ShowNotice("ok", "Found Quarn MIRA Adapter");
        TraceLog(" findUsbProduct(): MIRA Family\n");
        return true;
    }
    // Reached only when the first search left the handle empty.
    if (SearchInto(state.adapterDevice, VIDPID_LDROM)) {
        state.loaderFound = 1;
        return true;
    }
    ShowNotice("ERROR (in findUsb)", "VIDPID Uknow");
    return false;
}

void OnAskMode() {
    findUsbProduct();
}

}  // namespace mira
