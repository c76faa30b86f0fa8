// Moving the adapter between its application and the chip loader, and the small loader commands.
#pragma once

namespace mira {

void OnStartA();        // the running adapter restarts into its loader
void OnQuitA();         // the loader starts the application; with quitAdapterToo, the quit commands
void OnTarnRunApRom();  // the loader starts a TARN adapter's update mode
void OnDeviceInfo();    // shows the adapter's next report as text; uiActive cleared for good
void OnGetVersion();    // shows the loader's version reply
void OnSyncPackno();    // synchronises the loader's packet number

}  // namespace mira
