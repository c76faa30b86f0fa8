// mira-updater-hidapi.so: the Linux program's HID bus on hidapi (hidraw, libudev), loaded when a
// run looks for the real adapter (not for --simulate or the console jobs that need no device).
#include "app/qt/module_seams.h"
#include "backends/hidapi_bus.h"

extern "C" __attribute__((visibility("default"))) mira::HidBus* mira_hidapi_bus() {
    return new mira::HidapiBus();
}
