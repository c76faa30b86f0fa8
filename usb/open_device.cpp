/*
 * Opens the first present device that answers a vendor and product ID, and remembers for each
 * identity which node this user was refused. OpenDeviceUsb takes one listing, tries the matches in
 * order and hands the outcome to NoteDenied, which traces a refusal only when it is new or its
 * path has changed. SearchInto puts the result into a role handle, and SearchIntoPaced adds a
 * pause after a miss.
 */
#include "usb/open_device.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/context.h"
#include "base/deadline.h"
#include "base/trace_log.h"

namespace mira {
namespace {

// The trace line that goes with a match, or null when info does not answer the request.
const char* MatchLine(const HidInterfaceInfo& info, uint16_t vendorId, uint16_t productId) {
    // Empty is still a match: the caller then writes the ordinary Success trace, while any other
    // text is logged as it stands.
    if (info.vendorId == vendorId && info.productId == productId) return "";
    if (VidPid{vendorId, productId} != VIDPID_XBOX || info.vendorId != VIDPID_XBOX.vid)
        return nullptr;
    if (info.productId == VIDPID_XBOX_ALT_02FF.pid)
        return "<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n";
    if (info.productId == VIDPID_XBOX_ALT_028E.pid)
        return "<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>\n";
    return nullptr;
}

}  // namespace

// The pointer leads into denied_: use it before the next NoteDenied, which may overwrite or erase
// the entry.
const DeniedNode* DeviceSearch::DeniedNodeFor(VidPid id) const {
    for (const DeniedNode& n : denied_)
        if (n.id == id) return &n;
    return nullptr;
}

void DeviceSearch::NoteDenied(TraceLogger& trace, VidPid id, const DeniedNode* denied) {
    auto it = std::find_if(denied_.begin(), denied_.end(),
                           [&](const DeniedNode& n) { return n.id == id; });
    if (!denied) {
        // Forgetting the entry lets a later refusal of the same path be traced again.
        if (it != denied_.end()) denied_.erase(it);
        return;
    }
    if (it != denied_.end() && it->path == denied->path) return;
    trace.Trace(" OpenDeviceUsb( %04x, %04x): %s may not be opened by this user (%s, error %d)\n",
                id.vid, id.pid, denied->path.c_str(), std::strerror(denied->error), denied->error);
    if (it != denied_.end())
        *it = *denied;
    else
        denied_.push_back(*denied);
}

DeviceHandle OpenDeviceUsb(Context& ctx, uint16_t vendorId, uint16_t productId) {
    // Listing once per search: a listing costs milliseconds to seconds, depending on the system.
    const std::vector<HidInterfaceInfo> list = ctx.hid.Enumerate(vendorId);
    // The loop below pumps once per interface; an empty listing would otherwise not pump at all.
    if (list.empty()) ctx.pump.PumpMessages();
    std::optional<DeniedNode> denied;
    for (const HidInterfaceInfo& info : list) {
        ctx.pump.PumpMessages();
        const char* line = MatchLine(info, vendorId, productId);
        if (!line) continue;
        DeviceHandle h = ctx.hid.Open(info);
        if (!h) {
            // Gone since the listing, held by another program, or not open to this user.
            const int error = ctx.hid.LastOpenError();
            // Only the first refusal is kept, and the search goes on, since a later match may
            // still open.
            if (error == kHidErrorAccessDenied && !denied)
                denied = DeniedNode{{vendorId, productId}, info.path, error};
            continue;
        }
        ctx.search.NoteDenied(ctx.trace, {vendorId, productId}, nullptr);
        if (!ctx.traceFinds) return h;
        if (*line)
            ctx.trace.Log(line);
        else
            ctx.trace.Trace(" OpenDeviceUsb( %04x, %04x) Success\n", vendorId, productId);
        return h;
    }
    // With no refusal this time, null clears an older entry, for instance when the refused device
    // has been unplugged.
    ctx.search.NoteDenied(ctx.trace, {vendorId, productId}, denied ? &*denied : nullptr);
    return nullptr;
}

bool SearchInto(Context& ctx, DeviceHandle& role, VidPid id) {
    // Closes the old handle before the search; assignment alone would keep it open while the same
    // device is opened again.
    role.reset();
    role = OpenDeviceUsb(ctx, id.vid, id.pid);
    return role != nullptr;
}

bool SearchIntoPaced(Context& ctx, DeviceHandle& role, VidPid id) {
    if (SearchInto(ctx, role, id)) return true;
    PumpFor(ctx, kSearchPauseMs);
    return false;
}

}  // namespace mira
