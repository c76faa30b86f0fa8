// The wizard's controller: the timer, the main button and the update run.
#pragma once

namespace mira {

// Every tick of timer 1 (300 ms): repaints after a state change; on the welcome page, looks for
// the chip loader (then shows START and stops the timer) and for the controller identity.
void OnTimer();

// The click on the main button: START on the welcome page, BACK on the failure page, FINISH on
// the success page; nothing while an update runs.
void OnWizardButton();

// Before an update: an adapter running its application (and no loader present) is taken into
// its loader as OnStartA does. False when that did not bring the loader (OnStartA or the wait
// for the adapter's status has told the user why).
bool TakeAdapterIntoLoader();

// The update run: catalogue, loader transfer of tmp.hex, restart into the application.
void OnUpdateAll();

}  // namespace mira
