/*
 * Gives the timer and button handlers empty bodies, so calling either changes nothing.
 */
#include "wizard/wizard_controller.h"

namespace mira {

void OnTimer() {}

void OnWizardButton() {}

}  // namespace mira
