// The loader transfer over the real hidapi transport and a real kernel's HID stack (hidraw over
// uhid), against the virtual adapter of uhid_adapter.c. Runs inside the VM that tests/kernel/run
// boots. The figures it prints are measurements, not checks.
#include <cstdio>
#include <string>

#include "base/trace_log.h"
#include "firmware/builtin_hex.h"
#include "firmware/catalogue.h"
#include "firmware/hex_image.h"
#include "loader/loader_session.h"
#include "tests/kernel/kernel_fixture.h"
#include "updater/wizard.h"

namespace mira::kernel {
namespace {
HexImage LoaderPathImage(Context& ctx) {
    HexImage image;
    EXPECT_TRUE(ReadHexImage(ctx, kFwSourceRc, kLoaderPathHexId, image));
    return image;
}

TEST_F(KernelHid, UpdateAWritesTheBuiltInImageThroughTheLoader) {
    StartAdapter(VIDPID_LDROM);
    const HexImage image = LoaderPathImage(ctx);
    ASSERT_GE(image.bytes.size(), 48u);
    CatalogueResult firmware;
    firmware.expectedSum = Sum16(image.bytes.data(), image.bytes.size());

    const uint64_t t0 = MonoUs();
    const int ok = wizard.UpdateA("rc", firmware);
    const double seconds = (MonoUs() - t0) / 1e6;

    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(window.notices.empty()) << Notices(window);
    EXPECT_EQ(adapter.Flash(), image.bytes) << "the flash differs from the image";
    char final[64];
    std::snprintf(final, sizeof final, "<h1>Final-ckSum 0x%04x SUCCESS</h1>", firmware.expectedSum);
    EXPECT_TRUE(
        InOrder(LogText(), {" syncPackno(0001) success.", final, "transfered A code, Done"}));
    const size_t packets = 2 + (image.bytes.size() - 48) / 56 + 1;
    std::printf("MEASURE UpdateA(\"rc\"): %zu bytes in %zu packets, %.2f s, %.2f ms per packet\n",
                image.bytes.size(), packets, seconds, seconds * 1000 / packets);
}

TEST_F(KernelHid, AnUnansweredPacketEndsWithOneNoticeAndTheNextRunSucceeds) {
    // Packet 9 is the third continuation packet; the adapter takes it and never answers.
    StartAdapter(VIDPID_LDROM, {"--drop-packet", "9"});
    const HexImage image = LoaderPathImage(ctx);
    CatalogueResult firmware;
    firmware.expectedSum = Sum16(image.bytes.data(), image.bytes.size());

    const uint64_t t0 = MonoUs();
    EXPECT_EQ(wizard.UpdateA("rc", firmware), 0);
    const double seconds = (MonoUs() - t0) / 1e6;
    ASSERT_EQ(window.notices.size(), 1u) << Notices(window);
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
    EXPECT_NE(window.notices[0].title.find("ERROR"), std::string::npos);
    EXPECT_TRUE(AdapterDid({"loader drop 9"}));
    std::printf("MEASURE unanswered packet: UpdateA gave up after %.2f s with [%s] %s\n", seconds,
                window.notices[0].title.c_str(), window.notices[0].text.c_str());

    // The loader is still there; a new run synchronises again and writes the whole image.
    window.notices.clear();
    EXPECT_EQ(wizard.UpdateA("rc", firmware), 1);
    EXPECT_TRUE(window.notices.empty()) << Notices(window);
    EXPECT_EQ(adapter.Flash(), image.bytes);
}

}  // namespace
}  // namespace mira::kernel
