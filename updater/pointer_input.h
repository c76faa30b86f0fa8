// The mouse on the welcome page, the end of a window move, and the two driver commands.
#pragma once

namespace mira {

// A left click at client coordinates (x, y): toggles the "Controller Compatibility Update" tick
// box on the welcome page.
void OnLButtonDown(int x, int y);
// The user has finished moving the window.
void OnExitSizeMove();
void OnInstallDriver();
void OnUninstallDriver();

}  // namespace mira
