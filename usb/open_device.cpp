#include "usb/open_device.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/deadline.h"
#include "base/platform.h"
#include "base/pump.h"
#include "base/trace_log.h"

namespace mira {
namespace {

// The trace line that goes with a match, or null when info does not answer the request.
const char* MatchLine(const HidInterfaceInfo& info, uint16_t vendorId, uint16_t productId) {
    if (info.vendorId == vendorId && info.productId == productId) return "";
    if (VidPid{vendorId, productId} != VIDPID_XBOX || info.vendorId != VIDPID_XBOX.vid)
        return nullptr;
    if (info.productId == VIDPID_XBOX_ALT_02FF.pid)
        return "<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n";
    if (info.productId == VIDPID_XBOX_ALT_028E.pid)
        return "<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>\n";
    return nullptr;
}

std::vector<DeniedNode>& Denied() {
    static std::vector<DeniedNode> nodes;
    return nodes;
}

// Notes the outcome of a search for id: denied is the node refused for lack of permission, if
// that is all the search met. The log names a node once, not at every poll.
void NoteDenied(TraceLogger& trace, VidPid id, const DeniedNode* denied) {
    auto& nodes = Denied();
    auto it =
        std::find_if(nodes.begin(), nodes.end(), [&](const DeniedNode& n) { return n.id == id; });
    if (!denied) {
        if (it != nodes.end()) nodes.erase(it);
        return;
    }
    if (it != nodes.end() && it->path == denied->path) return;
    trace.Trace(" OpenDeviceUsb( %04x, %04x): %s may not be opened by this user (%s, error %d)\n",
                id.vid, id.pid, denied->path.c_str(), std::strerror(denied->error), denied->error);
    if (it != nodes.end())
        *it = *denied;
    else
        nodes.push_back(*denied);
}

}  // namespace

DeviceHandle OpenDeviceUsb(Context& ctx, uint16_t vendorId, uint16_t productId) {
    HidBus* bus = platform().hid;
    // Listing once per search: a listing costs milliseconds to seconds, depending on the system.
    const std::vector<HidInterfaceInfo> list =
        bus ? bus->Enumerate(vendorId) : std::vector<HidInterfaceInfo>{};
    if (list.empty()) ctx.pump.PumpMessages();
    std::optional<DeniedNode> denied;
    for (const HidInterfaceInfo& info : list) {
        ctx.pump.PumpMessages();
        const char* line = MatchLine(info, vendorId, productId);
        if (!line) continue;
        // A handler run by the pump may have taken the bus away.
        if (!platform().hid) return nullptr;
        DeviceHandle h = platform().hid->Open(info);
        if (!h) {
            // Gone since the listing, held by another program, or not open to this user.
            const int error = platform().hid->LastOpenError();
            if (error == kHidErrorAccessDenied && !denied)
                denied = DeniedNode{{vendorId, productId}, info.path, error};
            continue;
        }
        NoteDenied(ctx.trace, {vendorId, productId}, nullptr);
        if (!ctx.traceFinds) return h;
        if (*line)
            ctx.trace.Log(line);
        else
            ctx.trace.Trace(" OpenDeviceUsb( %04x, %04x) Success\n", vendorId, productId);
        return h;
    }
    NoteDenied(ctx.trace, {vendorId, productId}, denied ? &*denied : nullptr);
    return nullptr;
}

DeviceHandle OpenDeviceUsb(uint16_t vendorId, uint16_t productId) {
    return OpenDeviceUsb(DefaultContext(), vendorId, productId);
}

const DeniedNode* DeniedNodeFor(VidPid id) {
    for (const DeniedNode& n : Denied())
        if (n.id == id) return &n;
    return nullptr;
}

void ForgetDeniedNodes() {
    Denied().clear();
}

bool SearchInto(Context& ctx, DeviceHandle& role, VidPid id) {
    role.reset();
    role = OpenDeviceUsb(ctx, id.vid, id.pid);
    return role != nullptr;
}

bool SearchInto(DeviceHandle& role, VidPid id) {
    return SearchInto(DefaultContext(), role, id);
}

bool SearchIntoPaced(DeviceHandle& role, VidPid id) {
    if (SearchInto(role, id)) return true;
    PumpFor(DefaultContext(), kSearchPauseMs);
    return false;
}

}  // namespace mira
