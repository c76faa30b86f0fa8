/*
 * Runs several simulated adapters side by side, each in a slot with its own bus and lock, behind
 * one interface for listing and opening. Enumerate puts the slot's port in front of each bus path,
 * and Open uses that prefix to find the slot again and wraps the bus's device in a Handle that
 * takes the slot's lock. A Handle keeps a reference to its slot, so it must be destroyed before
 * the rack. A return set by ComeBackLater takes place inside a later Enumerate, not by itself.
 */
#include "sim/sim_rack.h"

#include <algorithm>

namespace mira {

namespace {

// One value per thread, so an Open on another thread cannot replace the error before the caller
// asks for it.
thread_local int lastOpenErrorOfThread = 0;

}  // namespace

class SimRack::Handle : public HidDevice {
  public:
    Handle(Slot& slot, std::unique_ptr<HidDevice> inner) : slot_(slot), inner_(std::move(inner)) {}
    ~Handle() override {
        // The reset is explicit because members are destroyed after this body, when the lock would
        // already have been released.
        std::lock_guard<std::mutex> hold(slot_.lock);
        inner_.reset();
    }

    bool Write(const uint8_t* report, size_t length) override {
        // Called before the lock is taken, so the hook may itself call Unplug or another method
        // that locks this slot; the mutex is not recursive.
        if (slot_.beforeWrite) slot_.beforeWrite();
        std::lock_guard<std::mutex> hold(slot_.lock);
        const bool ok = inner_->Write(report, length);
        lastError_ = inner_->LastErrorCode();
        return ok;
    }

    HidReadResult Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        if (timeoutMs < 0) {
            std::lock_guard<std::mutex> hold(slot_.lock);
            return inner_->Read(buffer, capacity, timeoutMs);
        }
        // The adapter is asked without waiting, and the wait for its next report happens with
        // its lock let go: a listing, which takes every adapter's lock in turn, never waits for
        // an adapter's read.
        Clock& clock = slot_.bus.clock();
        const uint64_t end = clock.NowMs() + static_cast<uint64_t>(timeoutMs);
        for (;;) {
            HidReadResult r;
            uint64_t next;
            {
                std::lock_guard<std::mutex> hold(slot_.lock);
                r = inner_->Read(buffer, capacity, 0);
                next = slot_.bus.NextDueMs();
            }
            const uint64_t now = clock.NowMs();
            if (r.status != HidReadStatus::Timeout || now >= end) return r;
            // Sleeps until the bus's next event, but at least 1 ms, so the loop always moves on,
            // and never past the end. At 100 with an end of 150, an event due at 108 gives an 8 ms
            // sleep. The end is tested after a read, so a report due exactly then is still tried
            // for.
            const uint64_t until = std::min(end, std::max(next, now + 1));
            clock.SleepMs(static_cast<uint32_t>(until - now));
        }
    }

    int LastErrorCode() const override { return lastError_; }

  private:
    Slot& slot_;
    std::unique_ptr<HidDevice> inner_;
    int lastError_ = 0;
};

SimRack::SimRack(size_t count, const std::function<Clock&(size_t)>& clockFor,
                 const std::string& mode, uint32_t plugInMs) {
    for (size_t k = 0; k < count; ++k) {
        slots_.push_back(std::make_unique<Slot>(clockFor(k)));
        Slot& s = *slots_.back();
        s.bus.SetPort(PortOf(k));
        s.device = std::make_unique<SimMiraDevice>(s.bus, mode, plugInMs);
        s.serial = "SIM" + std::to_string(k + 1) + "-1";
    }
}

SimRack::~SimRack() = default;

void SimRack::Unplug(size_t k) {
    Slot& s = *slots_[k];
    std::lock_guard<std::mutex> hold(s.lock);
    s.bus.Detach(s.device->model());
}

void SimRack::PlugIn(size_t k, const std::string& mode) {
    std::lock_guard<std::mutex> hold(slots_[k]->lock);
    PlugInLocked(k, mode);
}

void SimRack::PlugInLocked(size_t k, const std::string& mode) {
    // The caller must hold the slot's lock. The model is new, so its packet counters start over
    // and the slot's remembered faults are applied again, in their first order. Clearing
    // comebackClock cancels a return still waiting.
    Slot& s = *slots_[k];
    s.device = std::make_unique<SimMiraDevice>(s.bus, mode);
    s.serial = "SIM" + std::to_string(k + 1) + "-" + std::to_string(++s.plugs);
    for (const std::string& fault : s.faults) s.device->model().ApplyFault(fault);
    s.comebackClock = nullptr;
}

bool SimRack::ApplyFault(size_t k, const std::string& name) {
    Slot& s = *slots_[k];
    std::lock_guard<std::mutex> hold(s.lock);
    // Tried on the present model first, so that only known names are remembered for later
    // plug-ins.
    if (!s.device->model().ApplyFault(name)) return false;
    s.faults.push_back(name);
    return true;
}

void SimRack::ComeBackLater(size_t k, Clock& clock, uint64_t afterMs) {
    // Stands outside the lock below because Unplug takes the same lock.
    Unplug(k);
    Slot& s = *slots_[k];
    std::lock_guard<std::mutex> hold(s.lock);
    // The clock is kept by pointer and must live until the return. With the clock at 500 and
    // afterMs 300, the first listing at 800 or later plugs the adapter in.
    s.comebackClock = &clock;
    s.comebackAt = clock.NowMs() + afterMs;
}

size_t SimRack::IndexOf(const std::string& port) const {
    for (size_t k = 0; k < slots_.size(); ++k)
        if (PortOf(k) == port) return k;
    // The number of slots means that no slot has this port.
    return slots_.size();
}

std::string SimRack::Serial(size_t k) {
    Slot& s = *slots_[k];
    std::lock_guard<std::mutex> hold(s.lock);
    return s.serial;
}

void SimRack::SetSerial(size_t k, std::string serial) {
    Slot& s = *slots_[k];
    std::lock_guard<std::mutex> hold(s.lock);
    s.serial = std::move(serial);
}

void SimRack::SetBeforeWrite(size_t k, std::function<void()> hook) {
    // Neither this nor Write locks around the hook, so set it while no other thread is writing to
    // the adapter.
    slots_[k]->beforeWrite = std::move(hook);
}

std::vector<HidInterfaceInfo> SimRack::Enumerate(uint16_t vendorId) {
    std::vector<HidInterfaceInfo> all;
    for (size_t k = 0; k < slots_.size(); ++k) {
        Slot& s = *slots_[k];
        std::lock_guard<std::mutex> hold(s.lock);
        // Under the adapter's lock: two listings at once plug in one adapter, not two.
        if (s.comebackClock && s.comebackClock->NowMs() >= s.comebackAt) PlugInLocked(k, "loader");
        for (HidInterfaceInfo info : s.bus.Enumerate(vendorId)) {
            info.path = PortOf(k) + "/" + info.path;  // the slot, then the bus's own path
            info.serial = s.serial;
            all.push_back(std::move(info));
        }
    }
    return all;
}

std::unique_ptr<HidDevice> SimRack::Open(const HidInterfaceInfo& info) {
    const size_t slash = info.path.find('/');
    for (size_t k = 0; k < slots_.size() && slash != std::string::npos; ++k) {
        // Compares the whole part before the slash with the port, so a port that is merely the
        // beginning of another does not match.
        if (info.path.compare(0, slash, PortOf(k)) != 0) continue;
        Slot& s = *slots_[k];
        HidInterfaceInfo inner = info;
        inner.path = info.path.substr(slash + 1);
        std::unique_ptr<HidDevice> device;
        int error = 0;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            device = s.bus.Open(inner);
            // Read under the same lock as the open, before another thread's open on this bus can
            // change it.
            error = s.bus.LastOpenError();
        }
        lastOpenErrorOfThread = error;
        return device ? std::make_unique<Handle>(s, std::move(device)) : nullptr;
    }
    lastOpenErrorOfThread = kSimErrorGone;
    return nullptr;
}

int SimRack::LastOpenError() const {
    return lastOpenErrorOfThread;
}

}  // namespace mira
