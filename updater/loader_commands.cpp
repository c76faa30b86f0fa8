// The engineering panel's two loader commands that need no adapter.
#include "base/base_state.h"
#include "base/notice.h"
#include "base/trace_log.h"
#include "loader/loader_packets.h"
#include "updater/update_steps.h"
#include "usb/open_device.h"

namespace mira {

void OnGetVersion() {
    if (!SearchInto(loaderState.aCodeDevice, VIDPID_LDROM)) {
        ShowNotice("ERROR (K10)", "aCodeDevice = NULL");
        return;
    }
    if (!SendGetVersion()) {
        ShowNotice("ERROR (K10)", "CMD_GET_VERSION()  = Fail");
        return;
    }
    FormatVersionReply();
    // The reply's number puts the updater back in step with the loader's own count.
    loaderState.packNo = PacketU32(loaderState.rxReport, 4);
    ShowNotice("CMD_GET_VERSION", LogLine());
}

void OnSyncPackno() {
    syncPackno();
}

}  // namespace mira
