// The wizard's controller: the timer, the main button and the update run.
#pragma once

namespace mira {

// Every tick of timer 1 (300 ms): repaints after a state change; on the welcome page, looks for
// the chip loader (then shows START and stops the timer) and for the controller identity.
void OnTimer();

// The click on the main button: START on the welcome page, BACK on the failure page, FINISH on
// the success page; nothing while an update runs.
void OnWizardButton();

// The update run: catalogue, loader transfer of tmp.hex, restart into the application.
void OnUpdateAll();

}  // namespace mira
