// The wizard's pages, painted on the window's persistent canvas.
#pragma once

#include <string>
#include <vector>

#include "base/platform.h"

namespace mira {

// Paints the current page (the paint request, also called directly).
void OnPaint();

// A page text in "Arial" at (x, y); nothing while uiActive is 0.
void DrawPageText(const std::string& utf8, float x, float y, Rgb colour, float pointSize);

// What keeps the update from starting, one sentence each: no firmware in hand (no server set or
// reached, a download or a firmware refused), an adapter this user may not open. forTerminal:
// the words for a terminal (options instead of the window's actions).
std::vector<std::string> WelcomeWarnings(bool forTerminal = true);

// The sentence for an adapter found but refused. On Linux the user lacks the udev rule; on
// Windows every user may open a HID device, so another program holds it exclusively.
#ifdef _WIN32
inline constexpr const char* kAdapterDeniedNote =
    "The adapter was found but another program holds it: close the other program that uses it "
    "(a game, a controller tool or another updater), then replug the adapter";
#else
inline constexpr const char* kAdapterDeniedNote =
    "The adapter was found but this user may not open it: install the udev rule, see README";
#endif

// The welcome page's note, already broken into lines: why START may not come (no firmware
// server set or reached, an adapter this user may not open), or that START will first switch an
// adapter running its firmware to its update mode. Empty when there is nothing to say; warning
// (when given) tells which kind it is.
std::string WelcomeNote(bool* warning = nullptr);

// Whether the firmware is in hand and checked (START is offered only then).
bool FirmwareToWrite();

// Redraws the stage line of the update page (a progress listener).
void OnProgressChanged();

// What the current page says, as one plain text for a screen reader (the window's accessible
// description): its texts in reading order, the stage while updating, the failure's advice.
std::string PageDescription();

// The main button's caption for the current state.
const char* MainButtonCaption();

}  // namespace mira
