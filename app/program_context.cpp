/*
 * Wires the run's Context from the program's own members, with window_ serving as both message
 * pump and message boxes.
 */
#include "app/program_context.h"

#include "usb/hid_bus.h"

namespace mira {

// trace_ is declared before notices_, so it exists when notices_ is built from it.
ProgramContext::ProgramContext(Clock& clock, HidBus& bus, DebugOutput debugOutput,
                               StopRequest& stop)
    : trace_(std::move(debugOutput)), notices_(trace_, &window_), context_{clock,    window_,
                                                                           bus,      search_,
                                                                           trace_,   notices_,
                                                                           progress_} {
    context_.stop = &stop;
}

}  // namespace mira
