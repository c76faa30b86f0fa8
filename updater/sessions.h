// The device sessions the wizard and the engineering commands run their steps on, for the whole
// run: the loader's, the adapter's and the mode switch over both.
#pragma once

#include "adapter/adapter_session.h"
#include "adapter/adapter_transfer.h"
#include "loader/loader_session.h"
#include "modes/loader_mode.h"

namespace mira {

struct UpdaterSessions {
    explicit UpdaterSessions(Context& ctx) : loader(ctx), adapter(ctx) {}

    LoaderSession loader;
    AdapterSession adapter;
    ModeSwitch modes{loader, adapter};
    int updateBHexId = kUpdateBHexIdDefault;  // the built-in image UPDATE B sends
};

}  // namespace mira
