// The updater program itself, headless, over a real kernel's HID stack: the wizard's whole
// update from a local catalogue folder to the restarted adapter. Runs inside the VM that
// tests/kernel/run boots, which carries the program and the Qt libraries it needs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/kernel/kernel_fixture.h"

namespace mira::kernel {
namespace {
namespace fs = std::filesystem;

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
        updater,
        {"--command", "update-all", "--server", "file://" + srv.string(), "--work-dir", "."}, run,
        workDir / "output.txt", 90000);
    const double seconds = (MonoUs() - t0) / 1e6;

    const std::string output = ReadText(workDir / "output.txt");
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("update-all: done"), std::string::npos) << output;
    EXPECT_EQ(adapter.Flash(), firmware);
    // The log ends on the update's milestones: the loader confirmed the catalogue's checksum, and
    // the application came back after RunApRom.
    const std::string log = ReadText(run / "log.htm");
    char final[64];
    std::snprintf(final, sizeof final, "<h1>Final-ckSum 0x%04x SUCCESS</h1>", sum);
    EXPECT_TRUE(
        InOrder(log, {"OnPaint(), STATUS_OF_PNG:0", " OpenDeviceUsb( 0416, a316) Success", final,
                      "<h1>transfered A code, Done</h1>", " RunApRom(), send CMD_GET_VERSION",
                      " OpenDeviceUsb( 2f7b, 0ef1) Success"}));
    EXPECT_EQ(log.find("ERROR"), std::string::npos);
    EXPECT_FALSE(fs::exists(run / "tmp.hex")) << "the download outlived the run";
    EXPECT_TRUE(WaitListed(VIDPID_MIRA, 0)) << "the application is not back";
    // The wizard's run leaves the application alone once it is back: no quit commands.
    EXPECT_TRUE(AdapterDid({"loader run_aprom", "create app"}));
    EXPECT_EQ(adapter.Events().find("app cmd 04"), std::string::npos);
    std::printf("MEASURE mira-updater --command update-all: %zu bytes, %.2f s (exit %d)\n",
                firmware.size(), seconds, rc);
}

}  // namespace
}  // namespace mira::kernel
