// The station on simulated adapters, each on a virtual clock of its own: the fixture of the
// station's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/hex_image.h"
#include "loader/loader_packets.h"
#include "sim/own_context.h"
#include "sim/sim_rack.h"
#include "sim/virtual_clock.h"
#include "station/station.h"
#include "station/station_record.h"
#include "tests/fixture.h"

namespace mira::test {

namespace fs = std::filesystem;

// Runs a Station against a rack of simulated adapters inside a temporary folder that is the
// current directory for the length of a test. Make wires the parts together, TickUntil or RunToEnd
// drives the station, and the checks then read the Recorder, the adapters' packets and flash, and
// station.csv. Adapter k and the unit on its port share clocks_[k], while the station itself runs
// on clock_, which advances with each pass of TickUntil.
constexpr char kFirmware[] = MIRA_SOURCE_DIR "/res/demo/mira_v231.hex";

struct Finished {
    std::string port;
    bool passed;
    std::string text;
};

// The vectors have no lock, so calls must not overlap.
class Recorder : public StationObserver {
  public:
    void UnitStage(const std::string& port, const std::string& stage, int percent) override {
        // A negative percent means there is no figure to show: 40 gives "port: stage 40", -1 gives
        // just "port: stage".
        stages.push_back(port + ": " + stage + (percent >= 0 ? " " + std::to_string(percent) : ""));
        timeline.push_back(stages.back());
    }
    void UnitFinished(const std::string& port, bool passed, const std::string& text) override {
        finished.push_back({port, passed, text});
        timeline.push_back(port + ": " + text);
    }
    void StationNote(const std::string& text) override { notes.push_back(text); }
    std::vector<std::string> stages, notes;
    std::vector<Finished> finished;
    std::vector<std::string> timeline;  // stages and finishes as they came
};

class StationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldDir_ = fs::current_path();
        workDir_ = MakeTempFolder("mira-station-");
        ASSERT_FALSE(workDir_.empty());
        fs::current_path(workDir_);
        OwnContext ctx;
        // Read after the change of folder, so MIRA_SOURCE_DIR has to be an absolute path.
        ASSERT_TRUE(ReadHexFile(ctx, kFirmware, image_));
    }
    void TearDown() override {
        // The station goes first because its setup points into the rack and the clocks; the folder
        // is left before it is deleted.
        station_.reset();
        rack_.reset();
        fs::current_path(oldDir_);
        std::error_code ec;
        fs::remove_all(workDir_, ec);
    }

    // n adapters in mode, each on its own clock; the station on firmware kFirmware.
    void Make(size_t n, size_t count = 0, const std::string& mode = "loader",
              const std::function<void(StationSetup&)>& adjust = {}) {
        // The clocks come before the rack, whose callback indexes them; each is held by pointer,
        // so its address stays put as the vector grows.
        for (size_t k = 0; k < n; ++k) clocks_.push_back(std::make_unique<VirtualClock>());
        rack_ = std::make_unique<SimRack>(
            n, [this](size_t k) -> Clock& { return *clocks_[k]; }, mode);
        StationSetup setup;
        setup.clock = &clock_;
        setup.bus = rack_.get();
        setup.firmwareFile = kFirmware;
        setup.count = count;
        setup.unitClock = [this](const std::string& port) -> Clock& {
            for (size_t k = 0; k < rack_->size(); ++k)
                if (SimRack::PortOf(k) == port) return *clocks_[k];
            // A port that is not in the rack falls back to the station's clock.
            return clock_;
        };
        // Runs after the defaults are filled in, so a test can override any of them.
        if (adjust) adjust(setup);
        station_ = std::make_unique<Station>(std::move(setup), recorder_);
    }

    // Ticks every 100 ms of the station's clock until until() holds (bounded by boundS seconds of
    // real time: the units run on threads of their own).
    template <typename Until>
    bool TickUntil(Until until, int boundS = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(boundS);
        // Tested before the first tick, so a condition that already holds costs no tick.
        while (!until()) {
            if (std::chrono::steady_clock::now() > end) return false;
            station_->Tick();
            clock_.Advance(100);
            // Gives the unit threads real time to work. At 1 ms or more a pass, 30 s allows at
            // most about 30,000 ticks, or 3,000 s on clock_.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool RunToEnd(int boundS = 30) {
        return TickUntil([this] { return station_->Done(); }, boundS);
    }

    // The flash holds the image, and the adapter took one whole transfer and no packet of
    // another's: one CMD_UPDATE_APROM, then its continuation packets numbered on by 2 each, as
    // many as the image needs.
    void ExpectOwnTransfer(size_t k) {
        SCOPED_TRACE(SimRack::PortOf(k));
        const SimMiraModel& m = rack_->model(k);
        const size_t n = image_.bytes.size();
        // std::equal below reads n bytes of flash unchecked, so a shorter flash must stop here.
        ASSERT_GE(m.flash().size(), n);
        EXPECT_TRUE(std::equal(image_.bytes.begin(), image_.bytes.end(), m.flash().begin()));
        auto number = [](const std::array<uint8_t, 64>& p) {
            // Low byte first: bytes 4 to 7 of 10 02 00 00 (hex) give 0x210.
            return uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 |
                   uint32_t{p[7]} << 24;
        };
        const auto first = std::find_if(m.packets.begin(), m.packets.end(),
                                        [](const auto& p) { return p[0] == CMD_UPDATE_APROM; });
        ASSERT_NE(first, m.packets.end());
        EXPECT_EQ(std::count_if(m.packets.begin(), m.packets.end(),
                                [](const auto& p) { return p[0] == CMD_UPDATE_APROM; }),
                  1);
        // Counts the first packet too. If that is numbered 7, the next must be 9, then 11; a
        // packet with a nonzero first byte ends the run, so an intruder leaves the count short.
        size_t data = 1;
        for (auto p = first + 1; p != m.packets.end() && (*p)[0] == 0; ++p, ++data)
            EXPECT_EQ(number(*p), number(*first) + 2 * data) << "packet " << data;
        // Rounds up: with 101 bytes left and 50 to a packet, (101 + 49) / 50 = 3, plus the first
        // makes 4.
        EXPECT_EQ(data, 1 + (n - kFirstPacketData + kContinuationData - 1) / kContinuationData);
    }

    std::vector<std::string> CsvLines() {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(workDir_ / "station.csv"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path oldDir_, workDir_;
    HexImage image_;
    VirtualClock clock_;
    std::vector<std::unique_ptr<VirtualClock>> clocks_;
    std::unique_ptr<SimRack> rack_;
    Recorder recorder_;
    // Declared last, so it is destroyed before the recorder, rack and clocks it uses.
    std::unique_ptr<Station> station_;
};

}  // namespace mira::test
