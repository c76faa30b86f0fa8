// Start-up, the message pump and the exit of the main dialog.
#pragma once

#include <cstdint>

#include "updater/process_seams.h"

namespace mira {

// The dialog's initialisation, after the window and its controls exist: state, timer 1, edition,
// title, the trace log, the temporary files, the first paint (which fetches the catalogue).
void OnInitDialog();

// The close request (Escape, the close box, the window manager, command 2): refused with a trace
// line while an operation runs (the wizard's run until its result page is painted, a mode switch,
// an engineering command); otherwise obeyed only in the states -2, -1, 0 and 20, and the dialog
// then ends once control is back in its event loop.
void OnBye();

// Deletes the temporary files and closes the trace log; runs at most once, when the dialog has
// really ended.
void ExitCleanup();

}  // namespace mira
