// The common ground of the core tests: a fresh process state (every layer's record), a virtual
// clock, a recording window, and a private working directory (log.htm and the downloads land
// there).
#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <ostream>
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
#include "updater/sessions.h"
#include "updater/updater_state.h"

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

    VirtualClock clock;
    RecordingWindow window{clock};
    std::filesystem::path workDir;
    std::filesystem::path oldDir;
};

// The welcome page's fetch done and its firmware checked, for tests of the wizard that need no
// server: START comes as soon as an adapter does.
void SettleFirmwareInHand();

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
