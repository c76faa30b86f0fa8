// The engineering panel's two loader commands that need no adapter.
#include "app/trace/notice.h"
#include "app/updater_state.h"
#include "loader/loader_mode.h"
#include "loader/loader_packets.h"
#include "usb/open_device.h"

namespace mira {

void OnGetVersion() {
    if (!SearchInto(state.aCodeDevice, VIDPID_LDROM)) {
        ShowNotice("ERROR (K10)", "aCodeDevice = NULL");
        return;
    }
    if (!SendGetVersion()) {
        ShowNotice("ERROR (K10)", "CMD_GET_VERSION()  = Fail");
        return;
    }
    FormatVersionReply();
    // The reply's number puts the updater back in step with the loader's own count.
    state.packNo = PacketU32(state.rxReport, 4);
    ShowNotice("CMD_GET_VERSION", state.logLine);
}

void OnSyncPackno() {
    syncPackno();
}

}  // namespace mira
