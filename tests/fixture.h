// The common ground of the core tests: a run of their own (the wizard, made per test on a virtual
// clock and a recording window), the lower layers' records reset, and a private working
// directory (log.htm and the downloads land there).
#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "adapter/adapter_session.h"
#include "base/context.h"
#include "base/platform.h"
#include "firmware/catalogue.h"
#include "firmware/ftp_client.h"
#include "loader/loader_packets.h"
#include "modes/loader_mode.h"
#include "sim/own_context.h"
#include "sim/recording_window.h"
#include "sim/virtual_clock.h"
#include "tests/files.h"
#include "updater/engineering_commands.h"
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

// A bus that passes every call to the one set last (none: nothing is listed, nothing opens), so a
// context made before a test picks its devices reaches them.
class SwitchedBus : public HidBus {
  public:
    HidBus* to = nullptr;
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendorId) override {
        return to ? to->Enumerate(vendorId) : std::vector<HidInterfaceInfo>{};
    }
    std::unique_ptr<HidDevice> Open(const HidInterfaceInfo& info) override {
        return to ? to->Open(info) : nullptr;
    }
    int LastOpenError() const override { return to ? to->LastOpenError() : 0; }
};

// An FTP client that passes every connection to the one set last (none: a connection fails).
class SwitchedFtp : public FtpClientFactory {
  public:
    FtpClientFactory* to = nullptr;
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override {
        if (to) return to->Connect(address, userAgent, errorText);
        errorText = "no FTP client";
        return nullptr;
    }
    void Stop() override {
        if (to) to->Stop();
    }
};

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
    // The devices of the test's context and the FTP client of its runs (none: no device, no
    // connection).
    void UseBus(HidBus* bus) { bus_.to = bus; }
    void UseFtp(FtpClientFactory* ftp) { ftp_.to = ftp; }
    // The FTP client a run of the test connects through (the one UseFtp set).
    FtpClientFactory& Ftp() { return ftp_; }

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
    // Where the trace log's every text goes as well (--verbose); nowhere when empty.
    DebugOutput debugOutput;

  private:
    SwitchedBus bus_;
    SwitchedFtp ftp_;
    OwnContext own_{{&clock, &bus_, &window, [this](const char* text) {
                         if (debugOutput) debugOutput(text);
                     }}};

  protected:
    // The test's own run context: the fixture's clock, window and debugger output, the bus UseBus
    // set. The lower layers' tests use it as the run does, so they share its log and notices.
    Context& ctx = own_;

  private:
    std::optional<Wizard> run_;

  protected:
    Wizard& wizard = run_.emplace(ctx, window, &ftp_);  // this test's run (NewRun: next)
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

// WriteFile of a name in the current folder, noted as the updater's own: a file an earlier run
// of the updater left there.
void WriteOwnFile(const std::string& name, const std::string& bytes);

}  // namespace mira::test
