#include "updater/wizard.h"

#include "base/stop_request.h"
#include "base/update_progress.h"

namespace mira {

Wizard::Wizard(Context& ctx, WindowPlatform& window) : sessions(ctx), ctx_(ctx), window_(window) {}

Wizard::~Wizard() {
    // Nothing may call back into a run that is gone.
    SetStopEndLine(nullptr, nullptr);
    ResetProgress();
}

}  // namespace mira
