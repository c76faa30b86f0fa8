// Moving the adapter between its application and the chip loader: the only code that speaks both
// protocols, so the only code that is handed both sessions.
#pragma once

#include <cstdint>

#include "adapter/adapter_session.h"
#include "base/progress.h"
#include "loader/loader_session.h"

namespace mira {

// Waits of the mode switches, in milliseconds on the clock seam.
// SwitchToLoader: a search for the loader every second, for 30 s after StartA.
inline constexpr uint32_t kLoaderPollMs = 1000;
inline constexpr uint32_t kLoaderWaitLimitMs = 30000;
// SwitchToApplication: a search for the application every 100 ms, for 30 s after RunApRom.
inline constexpr uint32_t kAdapterPollMs = 100;
inline constexpr uint32_t kAdapterWaitLimitMs = 30000;
// TarnRunApRom: searches for the TARN adapter's update mode, for 30 s after RunApRom.
inline constexpr uint32_t kTarnUpdateWaitLimitMs = 30000;

class ModeSwitch {
  public:
    ModeSwitch(LoaderSession& loader, AdapterSession& adapter) : loader(loader), adapter(adapter) {}
    ModeSwitch(const ModeSwitch&) = delete;
    ModeSwitch& operator=(const ModeSwitch&) = delete;

    LoaderSession& loader;
    AdapterSession& adapter;
    int32_t loaderFound = 0;     // identification found the loader, not the adapter
    int32_t quitAdapterToo = 1;  // SwitchToApplication also ends the adapter's update mode

    // Searches VIDPID_MIRA, then VIDPID_LDROM, into the adapter's handle (none when neither is
    // present). The adapter: an informational "ok" notice and a trace line. The loader:
    // loaderFound is set, silently. Neither: the "ERROR (in findUsb)" notice. Returns whether
    // either was found.
    bool findUsbProduct();

    // The running adapter restarts into its loader (the work of OnStartA): startB, a C0-family
    // status, StartA, then the loader within kLoaderWaitLimitMs (else
    // "ERROR (sa/LDROM not found)" and Abandoned). Nothing but startB when loaderFound is set.
    Outcome SwitchToLoader();
    // The loader starts the application (RunApRom; the work of OnQuitA); returns once the
    // application is back. With quitAdapterToo set, or uiActive clear, it then sends startB,
    // waits for a C0-family status and sends Quit41 and Quit20. When the application is not back
    // within kAdapterWaitLimitMs: an "ERROR (qa)" notice and Abandoned.
    Outcome SwitchToApplication();
    // The loader starts a TARN adapter's update mode; waits for it within
    // kTarnUpdateWaitLimitMs.
    void TarnRunApRom();
};

}  // namespace mira
