/*
 * Connects device models to host handles through a bus driven by a clock. A write goes through
 * SimHandle to the model's OnOutputReport, which may queue input; Read takes the front of that
 * queue once it is due, sleeping on the clock in between. Bus operations call Update first to run
 * the scheduled changes now due, and these can remove the very device in use. The generation
 * number, raised on each departure and arrival, ties handles and listed paths to one stay on the
 * bus.
 */
#include "sim/sim_hid_bus.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

namespace mira {
namespace {

// The largest value, so std::min picks a real due time over it.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// A first attachment gives "sim:1:1"; leaving raises the generation to 2 and returning to 3, so
// the device is then listed as "sim:1:3" and the old path no longer matches.
std::string PathOf(uint64_t busId, uint64_t generation) {
    return "sim:" + std::to_string(busId) + ":" + std::to_string(generation);
}

}  // namespace

// A host handle on a simulated device. It keeps the device alive, never the bus: once the device
// has left (or the bus is gone) every operation fails at once.
class SimHandle : public HidDevice {
  public:
    SimHandle(std::shared_ptr<SimDevice> device)
        : dev_(std::move(device)), generation_(dev_->generation_) {
        ++dev_->openHandles_;
        dev_->OnOpen();
    }
    ~SimHandle() override {
        // The count drops even when the device has left, but OnClose is kept for a handle that
        // still matches the current stay.
        --dev_->openHandles_;
        if (Live()) dev_->OnClose();
    }

    bool Write(const uint8_t* report, size_t length) override {
        if (!Live()) return Fail(kSimErrorGone);
        dev_->bus_->Update();
        // Checked again because Update may have run a scheduled departure. The first check had to
        // come before it, as bus_ may be null.
        if (!Live()) return Fail(kSimErrorGone);
        // Counted before the faults are tested, so a write that fails still uses up a number. If
        // both kinds match, unplugging wins.
        const int event = ++dev_->writes_;
        if (dev_->FaultHits(SimFaultKind::UnplugAtWrite, event)) {
            dev_->Leave();
            return Fail(kSimErrorGone);
        }
        if (dev_->FaultHits(SimFaultKind::FailWrite, event)) return Fail(kSimErrorFault);
        dev_->OnOutputReport(report, length);
        return true;
    }

    HidReadResult Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        const HidReadResult gone{HidReadStatus::Error, 0, kSimErrorGone};
        if (!Live()) return gone;
        SimHidBus& bus = *dev_->bus_;
        bus.Update();
        if (!Live()) return gone;
        if (dev_->FaultHits(SimFaultKind::FailRead, ++dev_->reads_))
            return HidReadResult{HidReadStatus::Error, 0, kSimErrorFault};
        Clock& clock = bus.clock();
        // A negative timeout means no limit. Zero polls: a report already due is returned,
        // otherwise Timeout.
        const uint64_t deadline =
            timeoutMs < 0 ? kNever : clock.NowMs() + static_cast<uint64_t>(timeoutMs);
        for (;;) {
            const uint64_t now = clock.NowMs();
            // One endpoint: reports come in the order they were queued, so only the first counts.
            auto& inputs = dev_->inputs_;
            if (!inputs.empty() && inputs.front().dueMs <= now) {
                const std::vector<uint8_t> bytes = std::move(inputs.front().bytes);
                inputs.pop_front();
                // A report longer than the buffer is cut to capacity and the rest is lost, as it
                // has already left the queue.
                const size_t n = std::min(bytes.size(), capacity);
                if (n) std::memcpy(buffer, bytes.data(), n);
                return HidReadResult{HidReadStatus::Ok, n, 0};
            }
            if (now >= deadline) return HidReadResult{HidReadStatus::Timeout, 0, 0};
            // Sleep to whatever comes first: the report, a scheduled change, the time limit.
            uint64_t next = std::min(deadline, bus.NextEventMs());
            if (!inputs.empty()) next = std::min(next, inputs.front().dueMs);
            // Reached with no time limit, no queued input and no scheduled event, so no sleep
            // could end in an answer.
            if (next == kNever)
                return HidReadResult{HidReadStatus::Error, 0, kSimErrorNeverAnswers};
            // The gap is 64-bit and SleepMs takes 32 bits; a longer wait is capped and the loop
            // goes round again.
            clock.SleepMs(static_cast<uint32_t>(
                std::min<uint64_t>(next - now, std::numeric_limits<uint32_t>::max())));
            bus.Update();
            if (!Live()) return gone;
        }
    }

    int LastErrorCode() const override { return lastError_; }

  private:
    bool Live() const { return dev_->bus_ && dev_->present_ && dev_->generation_ == generation_; }
    bool Fail(int code) {
        lastError_ = code;
        return false;
    }

    std::shared_ptr<SimDevice> dev_;
    uint64_t generation_;
    int lastError_ = 0;
};

// ---- SimDevice ----

SimDevice::SimDevice(uint16_t vendorId, uint16_t productId) : vid_(vendorId), pid_(productId) {}

SimDevice::~SimDevice() = default;

void SimDevice::QueueInput(std::vector<uint8_t> report, uint32_t delayMs) {
    if (!present()) return;  // a device off the bus sends nothing
    const int event = ++inputsQueued_;
    // A dropped report has still been counted, so the numbering of later ones does not shift.
    if (FaultHits(SimFaultKind::DropReply, event)) return;
    uint64_t due = NowMs() + delayMs;
    const SimFault* f = nullptr;
    if (FaultHits(SimFaultKind::DelayReply, event, &f)) due += f->delayMs;
    // A byte index past the end of the report leaves it unchanged.
    if (FaultHits(SimFaultKind::CorruptReply, event, &f) && f->byte < report.size())
        report[f->byte] ^= f->xorMask;
    inputs_.push_back({due, std::move(report)});
}

void SimDevice::Leave() {
    // Leaving twice must not raise the generation again or clear anything more.
    if (!present_) return;
    present_ = false;
    ++generation_;
    inputs_.clear();
}

void SimDevice::ComeBackAs(uint16_t vendorId, uint16_t productId, uint32_t afterMs) {
    Leave();
    // Capturing this relies on Detach erasing the device's events, so the callback does not
    // outlast its place on the bus.
    Schedule(afterMs, [this, vendorId, productId] { Arrive(vendorId, productId); });
}

void SimDevice::Schedule(uint32_t afterMs, std::function<void()> fn) {
    if (bus_) bus_->ScheduleFor(this, afterMs, std::move(fn));
}

uint64_t SimDevice::NowMs() const {
    return bus_ ? bus_->clock().NowMs() : 0;
}

bool SimDevice::FaultHits(SimFaultKind kind, int event, const SimFault** which) const {
    for (const SimFault& f : faults_) {
        if (f.kind != kind || event < f.at) continue;
        // With at = 3 and count = 2, events 3 and 4 are hit and 5 is not. The first matching fault
        // in the order added is the one reported through which.
        if (f.count != 0 && event >= f.at + f.count) continue;
        if (which) *which = &f;
        return true;
    }
    return false;
}

void SimDevice::Arrive(uint16_t vendorId, uint16_t productId) {
    // A device still present leaves first, which invalidates its open handles and clears its
    // queued input before the identity changes.
    if (present_) Leave();
    vid_ = vendorId;
    pid_ = productId;
    present_ = true;
    ++generation_;
    OnArrive();
}

void SimGenericDevice::OnOutputReport(const uint8_t* report, size_t len) {
    written.emplace_back(report, report + len);
    if (script_.empty()) return;
    Scripted next = std::move(script_.front());
    script_.pop_front();
    QueueInput(std::move(next.bytes), next.delayMs);
}

// ---- SimHidBus ----

SimHidBus::~SimHidBus() {
    // Others may share ownership of a device and outlive the bus. Clearing bus_ makes their
    // handles fail instead of reaching a destroyed bus.
    for (auto& d : devices_) {
        d->Leave();
        d->bus_ = nullptr;
    }
}

void SimHidBus::AttachDevice(std::shared_ptr<SimDevice> device) {
    // Attaching again, even to the same bus, starts afresh: a new bus number and last place in the
    // listing.
    if (device->bus_) device->bus_->Detach(*device);
    device->bus_ = this;
    device->busId_ = nextBusId_++;
    devices_.push_back(device);
    // Comes last because OnArrive may queue input or schedule work, which needs bus_ to be set.
    device->Arrive(device->vid_, device->pid_);
}

void SimHidBus::Detach(SimDevice& device) {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const auto& d) { return d.get() == &device; });
    if (it == devices_.end()) return;
    // The list may hold the last reference, so this copy keeps the device alive until the lines
    // below have finished with it.
    const std::shared_ptr<SimDevice> keep = *it;
    devices_.erase(it);
    std::erase_if(events_, [&](const Event& e) { return e.device == &device; });
    device.Leave();
    device.bus_ = nullptr;
}

std::vector<HidInterfaceInfo> SimHidBus::Enumerate(uint16_t vendorId) {
    ++enumerations_;
    Update();
    std::vector<HidInterfaceInfo> list;
    for (const auto& d : devices_)
        if (d->present_ && d->vid_ == vendorId)
            // Its place on the bus stays while it switches identity: its physical-path string.
            list.push_back({d->vid_, d->pid_, PathOf(d->busId_, d->generation_),
                            port_.empty() ? "sim-" + std::to_string(d->busId_) : port_});
    return list;
}

std::unique_ptr<HidDevice> SimHidBus::Open(const HidInterfaceInfo& info) {
    ++opens_;
    Update();
    // Stands unless a later branch replaces it, so a device held exclusively reports this code
    // too.
    lastOpenError_ = kSimErrorGone;
    for (const auto& d : devices_) {
        if (PathOf(d->busId_, d->generation_) != info.path) continue;
        if (!d->present_ || d->heldExclusively_) return nullptr;
        if (d->accessDenied_) {
            lastOpenError_ = kHidErrorAccessDenied;
            return nullptr;
        }
        lastOpenError_ = 0;
        return std::make_unique<SimHandle>(d);
    }
    return nullptr;  // left or changed identity since the listing
}

void SimHidBus::Update() {
    for (;;) {
        // The clock is read and the list searched afresh on each pass, since a callback may add or
        // drop events or move time on. Events run by due time, then by seq: at 60, one due at 30
        // runs before one due at 50, even if scheduled later.
        const uint64_t now = clock_.NowMs();
        auto due = events_.end();
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->dueMs > now) continue;
            if (due == events_.end() ||
                std::tie(it->dueMs, it->seq) < std::tie(due->dueMs, due->seq))
                due = it;
        }
        if (due == events_.end()) return;
        // Taken out and erased before the call, because fn may change events_ and invalidate the
        // iterator.
        std::function<void()> fn = std::move(due->fn);
        events_.erase(due);
        fn();
    }
}

void SimHidBus::ScheduleFor(SimDevice* device, uint32_t afterMs, std::function<void()> fn) {
    events_.push_back({clock_.NowMs() + afterMs, nextSeq_++, device, std::move(fn)});
}

uint64_t SimHidBus::NextDueMs() const {
    uint64_t next = NextEventMs();
    // The front report alone matters, as it holds back those behind it: with due times 500 and
    // then 20, the answer is 500.
    for (const auto& d : devices_)
        if (d->present_ && !d->inputs_.empty()) next = std::min(next, d->inputs_.front().dueMs);
    return next;
}

// Leaves queued input out, so that Read can add its own device's front report without waking for
// other devices' reports.
uint64_t SimHidBus::NextEventMs() const {
    uint64_t next = kNever;
    for (const Event& e : events_) next = std::min(next, e.dueMs);
    return next;
}

}  // namespace mira
