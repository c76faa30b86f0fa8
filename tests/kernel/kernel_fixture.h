// The ground of the cases that run inside the kernel HID VM: the real clock, a recording window,
// the hidapi bus, a private working directory, and the virtual adapter (uhid_adapter) as a child
// process that plays the device on /dev/uhid.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/process_seams.h"
#include "backends/hidapi_bus.h"
#include "base/context.h"
#include "base/steady_clock.h"
#include "sim/own_context.h"
#include "sim/recording_window.h"
#include "updater/wizard.h"
#include "usb/device_ids.h"

namespace mira::kernel {

// A program that lies beside this one (the build tree and the VM both keep them together).
std::filesystem::path SiblingProgram(const std::string& name);

std::string ReadText(const std::filesystem::path& path);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// Starts program with args in dir, its standard output and error into the file output, and waits
// for it at most timeoutMs; the exit code, or -1 when it could not be started, was killed by a
// signal, or was killed for taking too long.
int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& dir, const std::filesystem::path& output,
               uint32_t timeoutMs);

// Intel HEX text of bytes: an address line first, 16-byte data records, the end record.
std::string HexText(const std::vector<uint8_t>& bytes);

uint16_t Sum16(const uint8_t* p, size_t n);
uint32_t Le32(const uint8_t* p);
// Microseconds on the monotonic clock.
uint64_t MonoUs();
// Whether the texts occur in text in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts);
// The notices a window showed, one "[title] text" line each.
std::string Notices(const RecordingWindow& window);

// The virtual adapter: its events and the flash it was written with land in dir.
class VirtualAdapter {
  public:
    ~VirtualAdapter() { Stop(); }
    bool Start(const std::filesystem::path& dir, const std::vector<std::string>& args);
    // Asks it to leave the bus and end; waits for it (killing it after 3 s).
    void Stop();
    std::string Events() const { return ReadText(dir_ / "events"); }
    std::vector<uint8_t> Flash() const { return ReadBytes(dir_ / "flash.bin"); }

  private:
    pid_t pid_ = -1;
    std::filesystem::path dir_;
};

class KernelHid : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the adapter as identity (the matching --start) and waits until hidapi lists it.
    void StartAdapter(VidPid identity, std::vector<std::string> args = {});
    // Whether hidapi lists identity within ms milliseconds.
    bool WaitListed(VidPid identity, uint32_t ms);
    // Whether the adapter's events show these, in this order, within 3 s (it handles reports
    // in its own process, a moment after they were written).
    ::testing::AssertionResult AdapterDid(const std::vector<std::string>& events);
    // log.htm as it is on disk now.
    std::string LogText();

    SteadyClock clock;
    RecordingWindow window{clock};
    HidapiBus bus;
    // The test's own run context: the real clock, the recording window, the hidapi bus.
    OwnContext own{{&clock, &bus, &window, {}}};
    Context& ctx = own;
    Wizard wizard{ctx, window, nullptr};  // this test's run
    VirtualAdapter adapter;
    std::filesystem::path workDir;
};

}  // namespace mira::kernel
