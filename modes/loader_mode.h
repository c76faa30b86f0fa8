// Moving the adapter between its application and the chip loader: the only code that speaks both
// protocols.
#pragma once

#include <cstdint>

#include "base/progress.h"

namespace mira {

struct ModeState {
    int32_t loaderFound = 0;     // identification found the loader, not the adapter
    int32_t quitAdapterToo = 1;  // SwitchToApplication also ends the adapter's update mode
};

extern ModeState modeState;

// Waits of the mode switches, in milliseconds on the clock seam.
// OnStartA: a search for the loader every second, for 30 s after StartA.
inline constexpr uint32_t kLoaderPollMs = 1000;
inline constexpr uint32_t kLoaderWaitLimitMs = 30000;
// OnQuitA: a search for the application every 100 ms, for 30 s after RunApRom.
inline constexpr uint32_t kAdapterPollMs = 100;
inline constexpr uint32_t kAdapterWaitLimitMs = 30000;
// OnTarnRunApRom: searches for the TARN adapter's update mode, for 30 s after RunApRom.
inline constexpr uint32_t kTarnUpdateWaitLimitMs = 30000;
// OnDeviceInfo: the adapter's report after startB.
inline constexpr uint32_t kDeviceInfoReadLimitMs = 5000;

// The running adapter restarts into its loader (the work of OnStartA): startB, a C0-family
// status, StartA, then the loader within kLoaderWaitLimitMs (else "ERROR (sa/LDROM not found)"
// and Abandoned). Nothing but startB when loaderFound is set.
Outcome SwitchToLoader();
// The loader starts the application (RunApRom; the work of OnQuitA); returns once the
// application is back. With quitAdapterToo set, or uiActive clear, it then sends startB, waits
// for a C0-family status and sends Quit41 and Quit20. When the application is not back within
// kAdapterWaitLimitMs: an "ERROR (qa)" notice and Abandoned.
Outcome SwitchToApplication();
// The loader starts a TARN adapter's update mode; waits for it within kTarnUpdateWaitLimitMs.
void OnTarnRunApRom();
// Shows the adapter's next report after startB as text; uiActive cleared for good.
void OnDeviceInfo();

}  // namespace mira
