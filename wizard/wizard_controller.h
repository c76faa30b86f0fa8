// The wizard's controller: timer ticks and the main button.
#pragma once

namespace mira {

// Every tick of timer 1 (300 ms).
void OnTimer();
// The click on the main button (control 1007).
void OnWizardButton();

}  // namespace mira
