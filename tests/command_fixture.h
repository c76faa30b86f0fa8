// --command on the simulated bus and the virtual clock: a fresh bus (with an adapter or none) for
// each case, and what the command printed on its standard output and error.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "app/command_runner.h"
#include "app/program_start.h"
#include "firmware/local_ftp.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "tests/fixture.h"

namespace mira::test {

// What a stream holds, from its start.
inline std::string Drain(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
}

// How many times what occurs in text.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// What a command printed, and its exit code.
struct CommandPrinted {
    int exitCode = -1;
    std::string out, err;
};

class CommandFixture : public CoreFixture {
  protected:
    LocalFtpClientFactory local;
    RunSource source;  // where a command's run takes its firmware from

    // A fresh simulated bus for the next run, with an adapter in mode on it ("": none): the
    // adapter, or nullptr. The run made next (NewRun) finds it.
    SimMiraDevice* FreshBus(const std::string& mode) {
        adapter_.reset();
        bus_ = std::make_unique<SimHidBus>(clock);
        UseBus(bus_.get());
        if (!mode.empty()) adapter_ = std::make_unique<SimMiraDevice>(*bus_, mode);
        return adapter_.get();
    }

    // Runs the command as /opt/mira/mira-updater does on the fixture's context and FTP, taking
    // its firmware from from.
    CommandPrinted RunCaught(const std::string& command, const RunSource& from) {
        CommandPrinted printed;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        if (out && err) {
            printed.exitCode =
                RunCommand(command, "/opt/mira/mira-updater", from, ctx, &Ftp(), out, err);
            printed.out = Drain(out);
            printed.err = Drain(err);
        } else {
            ADD_FAILURE() << "no temporary file for the command's output";
        }
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        return printed;
    }
    CommandPrinted RunCaught(const std::string& command) { return RunCaught(command, source); }

  private:
    std::unique_ptr<SimHidBus> bus_;
    std::unique_ptr<SimMiraDevice> adapter_;  // before the bus it is on goes
};

}  // namespace mira::test
