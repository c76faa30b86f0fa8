// The loader mode control on a real kernel's HID stack: the adapter leaves the bus and comes
// back under its other identity, as the virtual adapter of uhid_adapter.c does. Runs inside the
// VM that tests/kernel/run boots.
#include <string>

#include "base/trace_log.h"
#include "loader/loader_packets.h"
#include "modes/loader_mode.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/page_cases.h"
#include "updater/engineering_commands.h"
#include "updater/sessions.h"
#include "updater/wizard.h"

namespace mira::kernel {
namespace {

TEST_F(KernelHid, QuitABringsTheApplicationBackAndSendsTheQuitCommands) {
    StartAdapter(VIDPID_LDROM);
    wizard.sessions.modes.quitAdapterToo = 1;  // as from the engineering panel

    wizard.OnQuitA();

    EXPECT_TRUE(WaitListed(VIDPID_MIRA, 0)) << "the application is not on the bus";
    EXPECT_FALSE(WaitListed(VIDPID_LDROM, 0)) << "the loader is still on the bus";
    EXPECT_TRUE(AdapterDid({"loader version", "loader run_aprom", "destroy loader", "create app",
                            "app cmd 01 51", "app cmd 04 41", "app cmd 04 20"}));
    EXPECT_EQ(adapter.Events().find("bad checksum"), std::string::npos);
    EXPECT_TRUE(window.notices.empty()) << Notices(window);
}

TEST_F(KernelHid, StartATakesTheRunningAdapterIntoItsLoader) {
    StartAdapter(VIDPID_MIRA);

    wizard.OnStartA();

    EXPECT_TRUE(wizard.sessions.loader.aCodeDevice != nullptr) << "no loader handle after StartA";
    EXPECT_NE(wizard.page(), Page::Failed());
    EXPECT_TRUE(WaitListed(VIDPID_LDROM, 0));
    EXPECT_TRUE(
        InOrder(LogText(), {" Sended StartA, wait VIDPID_LDROM", " Success startA (found LDROM)"}));
    EXPECT_TRUE(AdapterDid({"app cmd 01 51", "app cmd 03 41", "destroy app", "create loader"}));
    EXPECT_TRUE(window.notices.empty()) << Notices(window);
}

}  // namespace
}  // namespace mira::kernel
