// Scripted conversations with the chip loader: the protocol tables read here, apart from the
// protocol code and from the simulated loader, so neither can share a mistake with the tests; a
// loader whose answers a test writes; the fixture of the loader tests.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "base/trace_log.h"
#include "firmware/builtin_hex.h"
#include "firmware/hex_image.h"
#include "loader/loader_packets.h"
#include "loader/loader_session.h"
#include "modes/loader_mode.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_loader.h"
#include "tests/fixture.h"
#include "usb/open_device.h"

namespace mira::test {

using Bytes = std::vector<uint8_t>;

inline std::string gLoaderTrace;

// ---- The protocol tables, read independently ----

inline void Put32(Bytes& r, size_t packetOffset, uint32_t v) {
    for (int k = 0; k < 4; ++k) r[1 + packetOffset + k] = static_cast<uint8_t>(v >> (8 * k));
}

inline uint32_t Get32(const Bytes& r, size_t packetOffset) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | r[1 + packetOffset + k];
    return v;
}

inline Bytes Packet(uint32_t command, uint32_t number) {
    Bytes r(65, 0);
    Put32(r, 0, command);
    Put32(r, 4, number);
    return r;
}

inline uint16_t Sum64(const Bytes& r) {
    return static_cast<uint16_t>(std::accumulate(r.begin() + 1, r.begin() + 65, 0u));
}

inline Bytes Reply(uint16_t echo, uint32_t number, uint16_t finalSum = 0) {
    Bytes r(65, 0);
    r[1] = echo & 0xFF;
    r[2] = echo >> 8;
    Put32(r, 4, number);
    r[9] = finalSum & 0xFF;
    r[10] = finalSum >> 8;
    return r;
}

inline uint16_t ImageSum(const Bytes& image) {
    return static_cast<uint16_t>(std::accumulate(image.begin(), image.end(), 0u));
}

// A whole transfer on the wire: what the updater sends, and a loader's replies in step.
struct Conversation {
    std::vector<Bytes> out;
    std::vector<Bytes> replies;
};

inline Conversation TransferConversation(const Bytes& image) {
    Conversation c;
    Bytes sync = Packet(0xA4, 1);
    Put32(sync, 8, 1);
    c.out.push_back(sync);
    Bytes first = Packet(0xA0, 3);
    const size_t n = image.size();
    first[1 + 12] = n & 0xFF;
    first[1 + 13] = (n >> 8) & 0xFF;
    first[1 + 14] = n > 65535 ? 1 : 0;
    std::copy_n(image.begin(), 48, first.begin() + 1 + 16);
    c.out.push_back(first);
    size_t offset = 48;
    uint32_t number = 5;
    for (; n - offset >= 56; offset += 56, number += 2) {
        Bytes next = Packet(0, number);
        std::copy_n(image.begin() + offset, 56, next.begin() + 1 + 8);
        c.out.push_back(next);
    }
    Bytes last = Packet(0, number);
    std::copy(image.begin() + offset, image.end(), last.begin() + 1 + 8);
    c.out.push_back(last);
    for (const Bytes& p : c.out) c.replies.push_back(Reply(Sum64(p), Get32(p, 4) + 1));
    c.replies.back() = Reply(Sum64(last), number + 1, ImageSum(image));
    return c;
}

inline Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 3);
    return b;
}

inline HexImage ImageOf(const Bytes& b) {
    HexImage h;
    h.bytes = b;
    h.capacity = static_cast<uint32_t>(b.size());
    h.dataTotalLen = static_cast<int32_t>(b.size());
    return h;
}

// A loader whose answers the test writes: the k-th report written is answered with answers[k]
// (any number of reports, 2 ms later), and everything written is kept.
class ChatLoader : public SimDevice {
  public:
    ChatLoader() : SimDevice(0x0416, 0xA316) {}
    std::vector<std::vector<Bytes>> answers;
    std::vector<Bytes> written;

  protected:
    void OnOutputReport(const uint8_t* report, size_t len) override {
        written.emplace_back(report, report + len);
        const size_t k = written.size() - 1;
        if (k < answers.size())
            for (const Bytes& a : answers[k]) QueueInput(a, 2);
    }
};

class LoaderTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        UseBus(&bus);
        gLoaderTrace.clear();
        debugOutput = [](const char* t) { gLoaderTrace += t; };
        ctx.trace.Open();
    }

    std::shared_ptr<ChatLoader> Chat(const std::vector<Bytes>& replies) {
        auto chat = std::make_shared<ChatLoader>();
        for (const Bytes& r : replies) chat->answers.push_back({r});
        return bus.Attach(chat);
    }

    std::shared_ptr<SimLoader> Loader() { return bus.Attach(std::make_shared<SimLoader>()); }

    int Transfer(const Bytes& image) { return wizard.TransferImageA(ImageOf(image), expectedSum); }

    uint32_t expectedSum = 0;  // the catalogue's checksum for Transfer

    size_t Count(const std::string& what) const {
        size_t n = 0;
        for (size_t at = gLoaderTrace.find(what); at != std::string::npos;
             at = gLoaderTrace.find(what, at + 1))
            ++n;
        return n;
    }

    SimHidBus bus{clock};
};

}  // namespace mira::test
