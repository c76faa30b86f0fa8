/*
 * Plays the device end of the loader's packet protocol: a packet is counted, recorded if wanted,
 * applied to the flash image and, as a rule, answered through QueueInput after a delay. An update
 * packet opens a write and command-0 packets continue it through WriteData, which keeps the byte
 * count and sum that the replies report. The packet counter outlives OnArrive, so a fault aimed at
 * packet k does not fire again after a new arrival.
 */
#include "sim/sim_loader.h"

#include <algorithm>
#include <cstring>

namespace mira {
namespace {

// The loader's own reading of its packets, kept apart from the host's protocol code.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, static_cast<uint16_t>(v));
    PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

constexpr uint32_t kUpdateAprom = 0xA0, kSyncPackno = 0xA4, kGetVersion = 0xA6, kRunAprom = 0xAB;

}  // namespace

SimLoader::SimLoader(size_t flashBytes)
    : SimDevice(kVendorId, kProductId), flash_(flashBytes, 0xFF) {}

void SimLoader::OnArrive() {
    count_ = 1;
    writing_ = false;
    address_ = length_ = written_ = 0;
    writtenSum_ = 0;
}

void SimLoader::WriteData(const uint8_t* data, uint32_t count) {
    // written_ never exceeds length_, so the subtraction cannot wrap. With 100 bytes announced,
    // the first packet gives 48 and the next only 52 of its 56.
    count = std::min(count, length_ - written_);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = size_t{address_} + written_ + i;
        // Bytes past the end of the flash are not stored but still count towards the length and
        // the sum, so the reply does not show the difference.
        if (at < flash_.size()) flash_[at] = data[i];
        writtenSum_ = static_cast<uint16_t>(writtenSum_ + data[i]);
    }
    written_ += count;
}

void SimLoader::OnOutputReport(const uint8_t* report, size_t len) {
    if (vendorId() != kVendorId || productId() != kProductId) return;
    if (len != 65 || report[0] != 0) return;
    const int k = ++packetsReceived_;
    if (k == unplugAtPacket) {
        Leave();
        return;
    }
    const uint8_t* p = report + 1;
    if (recordPackets) {
        packets.emplace_back();
        std::memcpy(packets.back().data(), p, 64);
    }

    const uint32_t command = Le32(p);
    if (command == kRunAprom) {
        ++runApRoms_;
        OnRunApRom();
        return;
    }
    if (command == kSyncPackno) count_ = Le32(p + 8);

    std::vector<uint8_t> reply(65, 0);
    uint8_t* r = reply.data() + 1;
    uint32_t delay = 2 * reportMs;
    bool dataPacket = false;
    if (command == kUpdateAprom) {
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        writing_ = true;
        address_ = Le32(p + 8);
        length_ = Le32(p + 12);
        written_ = 0;
        writtenSum_ = 0;
        WriteData(p + 16, 48);
        delay += eraseMs;
        dataPacket = true;
    } else if (command == 0 && writing_) {
        WriteData(p + 8, 56);
        dataPacket = true;
    } else if (command == kGetVersion) {
        r[8] = version;
    }
    // An announced length of 0 is complete at once, so the update packet's own reply already
    // carries the sum.
    if (dataPacket && written_ == length_)
        PutLe16(r + 8, static_cast<uint16_t>(writtenSum_ + (wrongFinalSum ? 1 : 0)));

    unsigned sum = 0;
    for (int i = 0; i < 64; ++i) sum += p[i];
    PutLe16(r, static_cast<uint16_t>(sum + (k == corruptEchoTo ? 1 : 0)));
    PutLe32(r + 4, count_ + 1 + (k == wrongNumberTo ? 2 : 0));
    count_ += 2;

    // Dropped only after the flash and count_ have moved on: the loader has taken the packet
    // although the host hears nothing.
    if (k == dropReplyTo) return;
    if (k == delayReplyTo) delay += delayMs;
    QueueInput(std::move(reply), delay);
}

void SimLoader::OnRunApRom() {
    if (neverComeBack)
        Leave();
    else
        ComeBackAs(appVendorId, appProductId, comebackMs);
}

}  // namespace mira
