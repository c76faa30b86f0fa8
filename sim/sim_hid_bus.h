// A simulated HID bus and the base of the simulated devices that sit on it: the stand-in for real
// adapters in the tests and in --simulate.
//
// The bus runs on a Clock (the virtual clock in tests, a real one in --simulate). A device model
// is a SimDevice subclass that answers output reports by queueing input reports with a latency;
// the bus delivers them to reads when they are due, as an interrupt endpoint would. Devices
// attach and detach, and change identity by leaving the bus and coming back under another
// VID:PID after a delay. Everything scheduled on the clock is applied lazily, when the bus is
// next used (a listing, an open, a read or a write), so a test needs no event loop.
//
// Writing a device model:
//
//     class LoaderModel : public SimDevice {
//     public:
//         LoaderModel() : SimDevice(0x0416, 0xA316) {}
//     protected:
//         void OnOutputReport(const uint8_t* report, size_t len) override {
//             if (len != 65 || report[0] != 0) return;   // byte 0 is the report ID
//             std::vector<uint8_t> reply(65, 0);
//             ...                                          // build the answer
//             QueueInput(std::move(reply), 2);            // due 2 ms from now
//             if (restart) ComeBackAs(0x2F7B, 0x0EF1, 800);  // off the bus now, back in 800 ms
//         }
//     };
//
//     SimHidBus bus(clock);
//     auto loader = bus.Attach(std::make_shared<LoaderModel>());
//     OwnContext ctx{{.clock = &clock, .bus = &bus}};  // the run's context on this bus
//
// Reports keep the protocols' layout: byte 0 of every report written or queued is the report ID
// (0 for a device without numbered reports, so the loader's packets are 65 bytes).
//
// Faults (AddFault) count events over the device's whole life, from 1: the k-th write, the k-th
// read call, the k-th input report queued. A handle whose device has left the bus fails its reads
// and writes with Error at once; a read never waits longer than its timeout, and a read without a
// limit that nothing could ever answer fails instead of hanging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"
#include "usb/hid_bus.h"

namespace mira {

class SimHidBus;

enum class SimFaultKind {
    FailWrite,      // the write fails; the device does not see the report
    UnplugAtWrite,  // the device leaves the bus instead of taking the report; the write fails
    FailRead,       // the read call fails (Error) without taking a report
    DropReply,      // the queued input report is never delivered
    DelayReply,     // the queued input report comes delayMs later (those behind it wait too)
    CorruptReply,   // byte `byte` of the queued input report is XORed with xorMask
};

struct SimFault {
    SimFaultKind kind;
    int at = 1;     // the first event it hits, counted from 1
    int count = 1;  // how many events in a row from `at`; 0: every one from `at` on
    uint32_t delayMs = 0;
    size_t byte = 1;
    uint8_t xorMask = 0xFF;
};

// Errors a simulated handle reports (HidReadResult::errorCode, LastErrorCode).
inline constexpr int kSimErrorGone = 19;           // the device has left the bus (ENODEV)
inline constexpr int kSimErrorFault = 5;           // an injected failure (EIO)
inline constexpr int kSimErrorNeverAnswers = 110;  // an unlimited read nothing could answer

class SimDevice {
  public:
    SimDevice(uint16_t vendorId, uint16_t productId);
    virtual ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // The identity it has now (also while off the bus: the one it left or will come back with).
    uint16_t vendorId() const { return vid_; }
    uint16_t productId() const { return pid_; }
    // On a bus and listed.
    bool present() const { return bus_ && present_; }

    // Another program holds the device exclusively: Open returns null while this is set.
    void SetHeldExclusively(bool held) { heldExclusively_ = held; }
    // The node is not open to this user (no udev rule): Open returns null, the bus reports
    // kHidErrorAccessDenied.
    void SetAccessDenied(bool denied) { accessDenied_ = denied; }
    void AddFault(const SimFault& fault) { faults_.push_back(fault); }

    // Counters over the device's life.
    int writeCount() const { return writes_; }          // write calls on its handles
    int readCount() const { return reads_; }            // read calls on its handles
    int inputsQueued() const { return inputsQueued_; }  // QueueInput calls
    int openHandles() const { return openHandles_; }
    // Input reports queued and not yet read.
    size_t pendingInputs() const { return inputs_.size(); }

  protected:
    // A whole output report written by the host; byte 0 is the report ID.
    virtual void OnOutputReport(const uint8_t* report, size_t len) = 0;
    // After the device came onto the bus (attached, or back under a new identity).
    virtual void OnArrive() {}
    // A host handle was opened on the device, or closed.
    virtual void OnOpen() {}
    virtual void OnClose() {}

    // Queues an input report (byte 0 = report ID), due delayMs from now. Reports are delivered in
    // the order they were queued, each no earlier than its due time.
    void QueueInput(std::vector<uint8_t> report, uint32_t delayMs = 0);
    // Forgets the input reports queued and not yet read (a device whose endpoint holds only its
    // latest report replaces what the host has not fetched).
    void DropPendingInputs() { inputs_.clear(); }
    // Off the bus now: open handles die, queued input is lost.
    void Leave();
    // Leave now; back on the bus as vendorId:productId afterMs from now.
    void ComeBackAs(uint16_t vendorId, uint16_t productId, uint32_t afterMs);
    // Runs fn afterMs from now (lazily, when the bus is next used), unless the device is detached
    // first. fn may queue input, leave, come back, schedule more.
    void Schedule(uint32_t afterMs, std::function<void()> fn);
    // The bus clock's time; 0 when not attached.
    uint64_t NowMs() const;

  private:
    friend class SimHidBus;
    friend class SimHandle;

    struct Input {
        uint64_t dueMs;
        std::vector<uint8_t> bytes;
    };

    bool FaultHits(SimFaultKind kind, int event, const SimFault** which = nullptr) const;
    void Arrive(uint16_t vendorId, uint16_t productId);

    uint16_t vid_, pid_;
    SimHidBus* bus_ = nullptr;
    uint64_t busId_ = 0;  // names the device in its listing paths
    bool present_ = false;
    uint64_t generation_ = 0;  // changes whenever the device leaves, so old handles die
    bool heldExclusively_ = false;
    bool accessDenied_ = false;
    std::vector<SimFault> faults_;
    std::deque<Input> inputs_;
    int writes_ = 0, reads_ = 0, inputsQueued_ = 0, openHandles_ = 0;
};

// A device with no protocol: it records every output report and answers each with the next
// scripted reply, if any. Enough to stand in for any identity in tests of the search.
class SimGenericDevice : public SimDevice {
  public:
    using SimDevice::SimDevice;

    // The next write is answered with report, due delayMs after the write.
    void ScriptReply(std::vector<uint8_t> report, uint32_t delayMs = 0) {
        script_.push_back({delayMs, std::move(report)});
    }
    // An input report that comes on its own, delayMs from now.
    void Send(std::vector<uint8_t> report, uint32_t delayMs = 0) {
        QueueInput(std::move(report), delayMs);
    }
    // Leaves now and comes back as another identity afterMs later.
    void SwitchTo(uint16_t vendorId, uint16_t productId, uint32_t afterMs) {
        ComeBackAs(vendorId, productId, afterMs);
    }

    std::vector<std::vector<uint8_t>> written;

  protected:
    void OnOutputReport(const uint8_t* report, size_t len) override;

  private:
    struct Scripted {
        uint32_t delayMs;
        std::vector<uint8_t> bytes;
    };
    std::deque<Scripted> script_;
};

class SimHidBus : public HidBus {
  public:
    explicit SimHidBus(Clock& clock) : clock_(clock) {}
    ~SimHidBus() override;
    SimHidBus(const SimHidBus&) = delete;
    SimHidBus& operator=(const SimHidBus&) = delete;

    // Puts a device on the bus, last in the enumeration order; returns it for convenience.
    template <class D>
    std::shared_ptr<D> Attach(std::shared_ptr<D> device) {
        AttachDevice(device);
        return device;
    }
    // Takes a device off the bus for good (unplugged): its handles die, its schedule is dropped.
    void Detach(SimDevice& device);

    // Present interfaces of the vendor, in attach order. Each one's port is "sim-<n>" (the n-th
    // device attached), or the port given to the bus.
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override;
    // Null when the interface has left since it was listed, is held exclusively, or is denied.
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override;
    int LastOpenError() const override { return lastOpenError_; }

    // Applies whatever the clock has made due. Every bus operation does this first.
    void Update();
    // When something next happens on the bus: the earliest of the input reports its present
    // devices have queued and of the changes scheduled; UINT64_MAX when nothing is due ever.
    uint64_t NextDueMs() const;

    Clock& clock() { return clock_; }
    // The port every device on this bus is listed with (a bus of one adapter among several).
    void SetPort(std::string port) { port_ = std::move(port); }
    int enumerateCount() const { return enumerations_; }
    int openCount() const { return opens_; }

  private:
    friend class SimDevice;
    friend class SimHandle;

    struct Event {
        uint64_t dueMs;
        uint64_t seq;
        SimDevice* device;
        std::function<void()> fn;
    };

    void AttachDevice(std::shared_ptr<SimDevice> device);
    void ScheduleFor(SimDevice* device, uint32_t afterMs, std::function<void()> fn);
    // The earliest due time of a scheduled event, or UINT64_MAX.
    uint64_t NextEventMs() const;

    Clock& clock_;
    std::string port_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
    std::vector<Event> events_;
    uint64_t nextSeq_ = 0;
    uint64_t nextBusId_ = 1;
    int enumerations_ = 0;
    int opens_ = 0;
    int lastOpenError_ = 0;
};

}  // namespace mira
