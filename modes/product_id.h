// Deciding what is connected: the MIRA adapter running its application, or the chip loader.
#pragma once

namespace mira {

// Searches VIDPID_MIRA, then VIDPID_LDROM, into adapterDevice (none when neither is present).
// The adapter: an informational "ok" notice and a trace line. The loader: loaderFound is set,
// silently. Neither: the "ERROR (in findUsb)" notice. Returns whether either was found.
bool findUsbProduct();

// Engineering command 17, "ASK MODE": findUsbProduct on demand.
void OnAskMode();

}  // namespace mira
