// Several simulated adapters plugged in at once, as on a station: each on a bus of its own with a
// lock of its own, behind one bus that lists them all. One adapter's wait (a read sleeping until
// its reply is due) never holds another's, and a listing waits for each adapter only between two
// of its run's steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"

namespace mira {

class SimRack : public HidBus {
  public:
    // count adapters in mode ("loader", "app"), the k-th (from 0) on port "sim-<k + 1>" with its
    // bus on clockFor(k), each plugged in plugInMs after it is made.
    SimRack(size_t count, const std::function<Clock&(size_t)>& clockFor, const std::string& mode,
            uint32_t plugInMs = 0);
    ~SimRack() override;
    SimRack(const SimRack&) = delete;
    SimRack& operator=(const SimRack&) = delete;

    size_t size() const { return slots_.size(); }
    static std::string PortOf(size_t k) { return "sim-" + std::to_string(k + 1); }
    // The k-th adapter's model (read it while its run is not going on).
    SimMiraModel& model(size_t k) { return slots_[k]->device->model(); }
    Clock& clock(size_t k) { return slots_[k]->bus.clock(); }

    // The serial number string the k-th adapter's interfaces are listed with: "SIM<k + 1>-<n>" for
    // the n-th adapter plugged in on its port; SetSerial gives the present one another (empty:
    // none).
    std::string Serial(size_t k);
    void SetSerial(size_t k, std::string serial);

    // Applies fault to the k-th adapter and to every adapter plugged in on its port after it.
    bool ApplyFault(size_t k, const std::string& name);

    // The k-th adapter leaves the bus now and a new one comes on its port in its loader afterMs
    // later on clock (seen at the first listing from then on).
    void ComeBackLater(size_t k, Clock& clock, uint64_t afterMs);
    // The index of the adapter on port; size() when there is none.
    size_t IndexOf(const std::string& port) const;

    // The k-th adapter is unplugged for good; PlugIn puts a new one in mode on its port.
    void Unplug(size_t k);
    void PlugIn(size_t k, const std::string& mode);

    // Called before each write to the k-th adapter, without its lock (a test holds a run there).
    void SetBeforeWrite(size_t k, std::function<void()> hook);

    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override;
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override;
    // The calling thread's last Open.
    int LastOpenError() const override;
    // Each adapter has its lock: listings and opens from several threads at once.
    bool CallsInParallel() const override { return true; }

  private:
    struct Slot {
        explicit Slot(Clock& clock) : bus(clock) {}
        std::mutex lock;
        SimHidBus bus;
        std::unique_ptr<SimMiraDevice> device;
        std::function<void()> beforeWrite;
        std::string serial;
        int plugs = 1;                    // adapters plugged in on the port so far
        std::vector<std::string> faults;  // given to each adapter plugged in on it
        Clock* comebackClock = nullptr;   // set while an adapter is due to come back
        uint64_t comebackAt = 0;
    };
    class Handle;
    void PlugInLocked(size_t k, const std::string& mode);  // with the k-th adapter's lock held

    std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace mira
