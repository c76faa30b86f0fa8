// Where the welcome page's firmware comes from: the catalogue fetch made once the window shows,
// the page's actions that choose another source, and what the page (or a terminal) says of it.
#pragma once

#include <string>

#include "base/platform.h"

namespace mira {

// The title of the notices about malformed settings lines (a warning: the run goes on).
inline constexpr char kSettingsNoticeTitle[] = "NOTICE (settings)";

// Says what is wrong in the settings files, then fetches the catalogue with the welcome page
// saying so, then checks what the fetch made ready (START waits for it). The first tick after the
// window shows calls it; a headless command calls it right after start-up.
void FetchForWelcome();

// A welcome page action was used (the window's controls call it).
void OnPageAction(PageAction action);

// The actions the welcome page offers now: none while anything runs (an update, a command, a
// fetch).
PageActions WelcomeActions();

// What keeps the firmware from being written, in one sentence, or that the catalogue is being
// fetched (then *warning is false); empty when the firmware is ready. forTerminal: the words for
// a terminal (options instead of the window's actions).
std::string FirmwareNote(bool forTerminal, bool* warning = nullptr);

// One short soft line when the server's catalogue was fetched with no maker's key to check it:
// "The catalogue is unsigned."; empty otherwise (a key is trusted, a local file, no fetch).
std::string UnsignedCatalogueLine();

}  // namespace mira
