// Finding a device by its USB identity, and the role handles that keep what was found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usb/device_ids.h"
#include "usb/hid_bus.h"

namespace mira {

struct Context;
class TraceLogger;

// Searches the present HID interfaces for vendorId:productId and opens the first match in the
// system's enumeration order. One listing of the vendor's interfaces per search; window messages
// are pumped before each entry is examined (once when the list is empty), so handlers may run
// nested inside a search. Interfaces that cannot be opened are passed over without a word.
// A request for exactly VIDPID_XBOX also takes its two alternatives, each with its own trace line.
// Traces " OpenDeviceUsb( vvvv, pppp) Success\n" on a find; nothing at all, and no notice, when
// nothing matches (then returns none).
// Lists and opens through ctx's bus, pumps and traces through ctx, and notes in ctx's search
// what this user may not open.
DeviceHandle OpenDeviceUsb(Context& ctx, uint16_t vendorId, uint16_t productId);

// A node the last search for id listed but could not open because this user may not (EACCES:
// no udev rule). The search still passes it over; the welcome page and the headless commands say
// why the adapter is not used, and the log names the node once.
struct DeniedNode {
    VidPid id;
    std::string path;
    int error = 0;
};

// What the searches of one run keep between them: the nodes they met that this user may not
// open. A run's context refers to its own, on its run's thread.
class DeviceSearch {
  public:
    DeviceSearch() = default;
    DeviceSearch(const DeviceSearch&) = delete;
    DeviceSearch& operator=(const DeviceSearch&) = delete;

    // Null when the last search for id opened a match or listed none.
    const DeniedNode* DeniedNodeFor(VidPid id) const;
    // Forgets every denied node.
    void ForgetDeniedNodes() { denied_.clear(); }

    // Notes the outcome of a search for id: denied is the node refused for lack of permission,
    // if that is all the search met. Traces a node once, not at every poll.
    void NoteDenied(TraceLogger& trace, VidPid id, const DeniedNode* denied);

  private:
    std::vector<DeniedNode> denied_;
};

// Closes role's handle, then stores the search result in it (none when nothing was found).
// Returns whether a device was found.
bool SearchInto(Context& ctx, DeviceHandle& role, VidPid id);

// How long SearchIntoPaced pauses after a search that found nothing.
inline constexpr uint32_t kSearchPauseMs = 50;

// SearchInto for loops that search back to back until an identity appears: when nothing is
// found it pauses kSearchPauseMs on the clock, pumping messages, so such a loop never spins.
bool SearchIntoPaced(Context& ctx, DeviceHandle& role, VidPid id);

}  // namespace mira
