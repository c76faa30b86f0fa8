// The HID bus on hidapi (the hidraw backend on Linux). Only the program links it; the core
// reaches it through HidBus.
#pragma once

#include "usb/hid_bus.h"

namespace mira {

class HidapiBus : public HidBus {
  public:
    HidapiBus();
    ~HidapiBus() override;
    HidapiBus(const HidapiBus&) = delete;
    HidapiBus& operator=(const HidapiBus&) = delete;

    // hidapi's listing with its vendor filter: listing every HID device again and again
    // disturbs other devices on some systems.
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override;
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override;
    int LastOpenError() const override { return lastOpenError_; }

  private:
    bool initialised_ = false;
    int lastOpenError_ = 0;
};

}  // namespace mira
