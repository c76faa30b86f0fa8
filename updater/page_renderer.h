// The wizard's pages, painted on the window's persistent canvas.
#pragma once

#include <string>

#include "base/platform.h"

namespace mira {

// Paints the page of the current STATUS_OF_PNG (the paint request, also called directly).
void OnPaint();

// A page text in "Arial" at (x, y); nothing while uiActive is 0.
void DrawPageText(const std::string& utf8, float x, float y, Rgb colour, float pointSize);

// The welcome page's note on why START may not come (no firmware server set, or none reached);
// empty when there is nothing to say.
std::string WelcomeNote();

// Whether there is firmware to write at all (START is offered only then).
bool FirmwareToWrite();

// Redraws the stage line of the update page (a progress listener).
void OnProgressChanged();

// The main button's caption for the current state.
const char* MainButtonCaption();

}  // namespace mira
