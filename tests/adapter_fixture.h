// The common ground of the adapter tests: a simulated bus on the virtual clock, the trace captured
// from the debugger output, and the adapter's reports written out by hand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapter/adapter_transfer.h"
#include "sim/sim_hid_bus.h"
#include "tests/fixture.h"
#include "usb/device_ids.h"

namespace mira::test {

using Bytes = std::vector<uint8_t>;

// Everything traced since the test began (or since it was last cleared).
inline std::string gAdapterTrace;

// A 32-byte report: the given bytes, then zeros.
inline Bytes Report32(Bytes head) {
    head.resize(32, 0);
    return head;
}

// The adapter's status report: 01 00 00 00 status, zeros to 64 bytes.
inline Bytes StatusReport(uint8_t status) {
    Bytes r(64, 0);
    r[0] = 0x01;
    r[4] = status;
    return r;
}

inline int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A notice of a wait that ran out is in the trace once, with its title, as the user saw it.
inline bool NoticeTraced(const RecordedNotice& n) {
    return CountOf(gAdapterTrace, " " + n.title + ": " + n.text + "\n") == 1;
}

// The commands as the protocol tables give them.
inline const Bytes kStartBReport =
    Report32({0x05, 0x01, 0x07, 0x51, 0x58, 0x41, 0x32, 0x31, 0x30, 0x57, 0xE1, 0x01});
inline const Bytes kStartAReport = Report32({0x05, 0x03, 0x01, 0x41, 0x4A, 0x00});
inline const Bytes kBurnBReport = Report32({0x05, 0x03, 0x01, 0x42, 0x4B, 0x00});
inline const Bytes kQuit42Report = Report32({0x05, 0x04, 0x01, 0x42, 0x4C, 0x00});
inline const Bytes kQuit41Report = Report32({0x05, 0x04, 0x01, 0x41, 0x4B, 0x00});
inline const Bytes kQuit20Report = Report32({0x05, 0x04, 0x01, 0x20, 0x2A, 0x00});
inline const Bytes kCmd30Report = Report32({0x05, 0x04, 0x01, 0x30, 0x3A, 0x00});

class AdapterTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        UseBus(&bus);
        gAdapterTrace.clear();
        debugOutput = [](const char* t) { gAdapterTrace += t; };
    }

    std::shared_ptr<SimGenericDevice> Plug(VidPid id) {
        return bus.Attach(std::make_shared<SimGenericDevice>(id.vid, id.pid));
    }
    std::vector<std::string> NoticeTitles() const {
        std::vector<std::string> titles;
        for (const RecordedNotice& n : window.notices) titles.push_back(n.title);
        return titles;
    }

    SimHidBus bus{clock};
};

}  // namespace mira::test
