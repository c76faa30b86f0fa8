// The updater's own code over the real hidapi transport and a real kernel's HID stack (hidraw,
// uhid), against the virtual adapter of uhid_adapter.c. Runs inside the VM that tests/kernel/run
// boots; each case starts a fresh adapter. The figures it prints are measurements, not checks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "app/trace/trace_log.h"
#include "app/updater_state.h"
#include "firmware/builtin_hex.h"
#include "firmware/hex_image.h"
#include "loader/loader_mode.h"
#include "loader/loader_transfer.h"
#include "tests/kernel/kernel_fixture.h"
#include "usb/open_device.h"

namespace mira::kernel {
namespace {
namespace fs = std::filesystem;

HexImage LoaderPathImage() {
    HexImage image;
    EXPECT_TRUE(ReadHexImage(kFwSourceRc, kLoaderPathHexId, image));
    return image;
}

TEST_F(KernelHid, UpdateAWritesTheBuiltInImageThroughTheLoader) {
    StartAdapter(VIDPID_LDROM);
    const HexImage image = LoaderPathImage();
    ASSERT_GE(image.bytes.size(), 48u);
    state.expectedChecksum = Sum16(image.bytes.data(), image.bytes.size());

    const uint64_t t0 = MonoUs();
    const int ok = UpdateA("rc");
    const double seconds = (MonoUs() - t0) / 1e6;

    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(window.notices.empty()) << Notices(window);
    EXPECT_EQ(adapter.Flash(), image.bytes) << "the flash differs from the image";
    char final[64];
    std::snprintf(final, sizeof final, "<h1>Final-ckSum 0x%04x SUCCESS</h1>",
                  state.expectedChecksum);
    EXPECT_TRUE(
        InOrder(LogText(), {" syncPackno(0001) success.", final, "transfered A code, Done"}));
    const size_t packets = 2 + (image.bytes.size() - 48) / 56 + 1;
    std::printf("MEASURE UpdateA(\"rc\"): %zu bytes in %zu packets, %.2f s, %.2f ms per packet\n",
                image.bytes.size(), packets, seconds, seconds * 1000 / packets);
}

TEST_F(KernelHid, AnUnansweredPacketEndsWithOneNoticeAndTheNextRunSucceeds) {
    // Packet 9 is the third continuation packet; the adapter takes it and never answers.
    StartAdapter(VIDPID_LDROM, {"--drop-packet", "9"});
    const HexImage image = LoaderPathImage();
    state.expectedChecksum = Sum16(image.bytes.data(), image.bytes.size());

    const uint64_t t0 = MonoUs();
    EXPECT_EQ(UpdateA("rc"), 0);
    const double seconds = (MonoUs() - t0) / 1e6;
    ASSERT_EQ(window.notices.size(), 1u) << Notices(window);
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
    EXPECT_NE(window.notices[0].title.find("ERROR"), std::string::npos);
    EXPECT_TRUE(AdapterDid({"loader drop 9"}));
    std::printf("MEASURE unanswered packet: UpdateA gave up after %.2f s with [%s] %s\n", seconds,
                window.notices[0].title.c_str(), window.notices[0].text.c_str());

    // The loader is still there; a new run synchronises again and writes the whole image.
    window.notices.clear();
    EXPECT_EQ(UpdateA("rc"), 1);
    EXPECT_TRUE(window.notices.empty()) << Notices(window);
    EXPECT_EQ(adapter.Flash(), image.bytes);
}

TEST_F(KernelHid, QuitABringsTheApplicationBackAndSendsTheQuitCommands) {
    StartAdapter(VIDPID_LDROM);
    state.quitAdapterToo = 1;  // as from the engineering panel

    OnQuitA();

    EXPECT_TRUE(WaitListed(VIDPID_MIRA, 0)) << "the application is not on the bus";
    EXPECT_FALSE(WaitListed(VIDPID_LDROM, 0)) << "the loader is still on the bus";
    EXPECT_TRUE(AdapterDid({"loader version", "loader run_aprom", "destroy loader", "create app",
                            "app cmd 01 51", "app cmd 04 41", "app cmd 04 20"}));
    EXPECT_EQ(adapter.Events().find("bad checksum"), std::string::npos);
    EXPECT_TRUE(window.notices.empty()) << Notices(window);
}

TEST_F(KernelHid, StartATakesTheRunningAdapterIntoItsLoader) {
    StartAdapter(VIDPID_MIRA);

    OnStartA();

    EXPECT_TRUE(state.aCodeDevice != nullptr) << "no loader handle after StartA";
    EXPECT_NE(state.STATUS_OF_PNG, Failed);
    EXPECT_TRUE(WaitListed(VIDPID_LDROM, 0));
    EXPECT_TRUE(
        InOrder(LogText(), {" Sended StartA, wait VIDPID_LDROM", " Success startA (found LDROM)"}));
    EXPECT_TRUE(AdapterDid({"app cmd 01 51", "app cmd 03 41", "destroy app", "create loader"}));
    EXPECT_TRUE(window.notices.empty()) << Notices(window);
}

// Intel HEX text of bytes: an address line first, 16-byte data records, the end record.
std::string HexText(const std::vector<uint8_t>& bytes) {
    std::string text = ":020000040000FA\r\n";
    char line[64];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(16, bytes.size() - at);
        unsigned sum = n + (at >> 8 & 0xFF) + (at & 0xFF);
        int len = std::snprintf(line, sizeof line, ":%02zX%04zX00", n, at & 0xFFFF);
        for (size_t i = 0; i < n; ++i) {
            len += std::snprintf(line + len, sizeof line - len, "%02X", bytes[at + i]);
            sum += bytes[at + i];
        }
        std::snprintf(line + len, sizeof line - len, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\r\n";
}

TEST_F(KernelHid, TheUpdaterProgramUpdatesFromALocalCatalogue) {
    const fs::path updater = SiblingProgram("mira-updater");
    if (!fs::exists(updater)) GTEST_SKIP() << updater << " is not in the VM";
    std::vector<uint8_t> firmware(7000);
    uint32_t x = 12345;
    for (auto& b : firmware) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    const uint16_t sum = Sum16(firmware.data(), firmware.size());
    const fs::path srv = workDir / "srv";
    fs::create_directories(srv / "quarnhex");
    char index[96];
    std::snprintf(index, sizeof index, "KV_MIRAOEM,v9.87,0x%04X,mira_987.hex\r\n", sum);
    std::FILE* f = std::fopen((srv / "quarnhex" / "upg.txt").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(index, f);
    std::fclose(f);
    f = std::fopen((srv / "mira_987.hex").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(HexText(firmware).c_str(), f);
    std::fclose(f);
    const fs::path run = workDir / "run";
    fs::create_directories(run);
    StartAdapter(VIDPID_LDROM);

    const uint64_t t0 = MonoUs();
    const int rc = RunProgram(
        updater, {"--command", "update-all", "--server", "file://" + srv.string()}, run, 180000);
    const double seconds = (MonoUs() - t0) / 1e6;

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(adapter.Flash(), firmware);
    const std::string log = ReadText(run / "log.htm");
    char final[64];
    std::snprintf(final, sizeof final, "<h1>Final-ckSum 0x%04x SUCCESS</h1>", sum);
    EXPECT_TRUE(InOrder(log, {final, "transfered A code, Done"}));
    EXPECT_TRUE(WaitListed(VIDPID_MIRA, 0)) << "the application is not back";
    std::printf("MEASURE mira-updater --command update-all: %zu bytes, %.2f s (exit %d)\n",
                firmware.size(), seconds, rc);
}

}  // namespace
}  // namespace mira::kernel
