// What the window tells the wizard: the handlers the Qt dialog, the Win32 window and the command
// runner call, and the two texts they ask of it. The wizard implements it; a window holds one.
#pragma once

#include <string>

#include "base/platform.h"

namespace mira {

class WizardEvents {
  public:
    virtual ~WizardEvents() = default;

    // A tick of timer 1.
    virtual void OnTimer() = 0;
    // The paint request (also called directly).
    virtual void OnPaint() = 0;
    // The click on the main button.
    virtual void OnWizardButton() = 0;
    // A left click at client coordinates (x, y).
    virtual void OnLButtonDown(int x, int y) = 0;
    // The user has finished moving the window.
    virtual void OnExitSizeMove() = 0;
    // A welcome page action was used.
    virtual void OnPageAction(PageAction action) = 0;
    // The close request (Escape, the close box, the window manager).
    virtual void OnBye() = 0;
    // An engineering panel button: the command with this control number, as its button runs it.
    virtual void OnEngineeringCommand(int control) = 0;
    // The station page covered the wizard's page (open) or is gone again: the station's units
    // had the adapters meanwhile, so the wizard lets go of its own and, when it is back, looks
    // for them again instead of offering what it found before.
    virtual void OnStationPage(bool open) = 0;

    // What the current page says, as one plain text for a screen reader.
    virtual std::string PageDescription() = 0;
    // The main button's caption for the current state.
    virtual const char* MainButtonCaption() = 0;
    // The stage of an update in words ("Writing firmware 45 %"); empty when idle.
    virtual std::string StageText() = 0;
    // An error box is about to show: the page behind it stops saying that the update goes on,
    // so the box and the page agree. The window calls it before every error box.
    virtual void OnErrorNotice() = 0;
    // What the error box being shown adds under its own text: the plain cause and the next step
    // for the cause its step gave; empty when there is nothing to add.
    virtual std::string AdviceUnderNotice(bool forTerminal) const = 0;
};

}  // namespace mira
