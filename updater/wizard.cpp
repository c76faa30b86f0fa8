#include "updater/wizard.h"

#include "base/stop_request.h"

namespace mira {

Wizard::Wizard(Context& ctx, WindowPlatform& window, FtpClientFactory* ftp)
    : catalogue(ctx, ftp, &window), sessions(ctx), ctx_(ctx), window_(window) {}

Wizard::~Wizard() {
    // Nothing may call back into a run that is gone.
    if (ctx_.stop) ctx_.stop->SetEndLine(nullptr);
    ctx_.progress.Reset();
}

}  // namespace mira
