// The common ground of the core tests: a run of their own (the wizard, made per test on a virtual
// clock and a recording window), the lower layers' records reset, and a private working
// directory (log.htm and the downloads land there).
#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <ostream>
#include <optional>
#include <string>

#include "adapter/adapter_session.h"
#include "base/context.h"
#include "base/platform.h"
#include "firmware/catalogue.h"
#include "loader/loader_packets.h"
#include "modes/loader_mode.h"
#include "sim/own_context.h"
#include "sim/recording_window.h"
#include "sim/virtual_clock.h"
#include "updater/engineering_commands.h"
#include "app/process_seams.h"
#include "updater/sessions.h"
#include "updater/wizard.h"

namespace mira {

// Tests put the wizard on a page to look at it, as a state changed inside a long operation
// would; the wizard still changes its page in its one SetPage.
struct WizardTestAccess {
    static void SetPage(Wizard& wizard, Page page) { wizard.SetPage(page); }
};

}  // namespace mira

namespace mira {

// Outcomes by name in a failed check's message.
inline void PrintTo(Outcome o, std::ostream* os) {
    *os << (o == Outcome::Done ? "Done" : o == Outcome::Failed ? "Failed" : "Abandoned");
}

}  // namespace mira

namespace mira::test {

class CoreFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The whole of log.htm as it is on disk now (the log is flushed first).
    std::string LogText();

    // The seams of a run context of the test's own (OwnContext): the fixture's clock and window,
    // the given bus (none: no device) and debugger output.
    OwnContext::Seams OwnSeams(HidBus* bus = nullptr, DebugOutput debugOutput = {}) {
        return {&clock, bus, &window, std::move(debugOutput)};
    }
    // The devices and the FTP client the lower layers reach (until they take them from the
    // context); the fixture detaches them after the test.
    void UseBus(HidBus* bus);
    void UseFtp(FtpClientFactory* ftp);

    // The welcome page's fetch done and its firmware checked, for tests of the wizard that need
    // no server: START comes as soon as an adapter does.
    void SettleFirmwareInHand();
    // Puts the wizard on page, as a state changed inside a long operation would.
    void ShowPage(Page page) { WizardTestAccess::SetPage(wizard, page); }
    // The next case of a table: a new run, from the same source (the server, the firmware file,
    // the trusted keys, --allow-older) when keepSource, and the lower layers' records back to
    // their start. The old run's handles close with it.
    void NewRun(bool keepSource = true);

    VirtualClock clock;
    RecordingWindow window{clock};
    // The process seams' context, on the clock, the window, the bus and the FTP client the
    // fixture sets: the lower layers' tests still reach it through its free functions
    // (OpenTraceLog, RunNotices...), so the run shares its log, notices and progress.
    Context& ctx = DefaultContext();

  private:
    std::optional<Wizard> run_;

  protected:
    Wizard& wizard = run_.emplace(ctx, window, &ProcessFtp());  // this test's run (NewRun: next)
    std::filesystem::path workDir;
    std::filesystem::path oldDir;
};

// A step's result as the routines' old 1 (Done) or 0.
inline int AsInt(Outcome o) {
    return o == Outcome::Done ? 1 : 0;
}

// A new empty folder in the system's temporary folder, named prefix + random letters; empty
// when none could be made.
std::filesystem::path MakeTempFolder(const std::string& prefix);

// The file:// URL of a local folder: "file:///tmp/x", or "file:///C:/x" on Windows.
std::string FileUrl(const std::filesystem::path& folder);

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// WriteFile of a name in the current folder, noted as the updater's own: a file an earlier run
// of the updater left there.
void WriteOwnFile(const std::string& name, const std::string& bytes);

}  // namespace mira::test
