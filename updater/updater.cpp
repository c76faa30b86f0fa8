/*
 * Keeps the single process-wide Updater reachable through updater(), with construction and
 * destruction setting and clearing the pointer.
 */
#include "updater/updater.h"

#include <cstdio>
#include <cstdlib>

#include "updater/sessions.h"

namespace mira {
namespace {

Updater* current = nullptr;

[[noreturn]] void Misbuilt(const char* why) {
    std::fprintf(stderr, "mira: %s\n", why);
    std::abort();
}

}  // namespace

Updater::Updater() {
    if (current) Misbuilt("a second Updater was built while one exists");
    current = this;
}

Updater::~Updater() {
    // Reset by hand because members are destroyed only after this body, when current would already
    // be null.
    sessions.reset();  // the handles close while this is still the process's updater
    current = nullptr;
}

// Leaves sessions alone: closing the devices is a separate call.
void Updater::ResetRun() {
    editions = Editions{};
    page = Page::Welcome();
    view = WizardView{};
    catalogue.ResetFound();
    firmwareInHand = FirmwareInHand{};
    sourceSettings = SourceSettings{};
    olderConfirmed.clear();
}

Updater& updater() {
    if (!current) Misbuilt("no Updater was built: main builds one before anything runs");
    return *current;
}

}  // namespace mira
