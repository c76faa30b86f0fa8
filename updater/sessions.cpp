#include "updater/sessions.h"

#include <memory>

namespace mira {
namespace {

std::unique_ptr<UpdaterSessions>& Current() {
    static std::unique_ptr<UpdaterSessions> current;
    return current;
}

}  // namespace

UpdaterSessions& sessions() {
    auto& current = Current();
    if (!current) current = std::make_unique<UpdaterSessions>(DefaultContext());
    return *current;
}

void ResetSessions() {
    Current() = std::make_unique<UpdaterSessions>(DefaultContext());
}

}  // namespace mira
