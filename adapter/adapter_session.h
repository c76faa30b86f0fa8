// A conversation with the adapter in its own modes: its handle and report buffers, the command
// reports, the status waits and the adapter's own firmware transfer. A session belongs to the
// thread of its run (the window's for the wizard, a unit's own in a station), as its context does.
#pragma once

#include <cstdint>
#include <string_view>

#include "adapter/adapter_reports.h"
#include "base/context.h"
#include "base/progress.h"
#include "usb/device_ids.h"
#include "usb/hid_bus.h"

namespace mira {

// Limits of the waits on the adapter, in milliseconds on the clock seam.
// waitC0: the whole wait for a C0-family status, reads included.
inline constexpr uint32_t kWaitC0LimitMs = 10000;
// TarnCmd30: how long the TARN adapter may take to come back as the controller, and the pause
// between searches.
inline constexpr uint32_t kControllerWaitLimitMs = 30000;
inline constexpr uint32_t kControllerPollMs = 100;
// StartB: searches one second apart.
inline constexpr int kStartBAttempts = 21;
inline constexpr uint32_t kStartBPauseMs = 1000;
// ReadInfoReport: how long the information report may take after startB.
inline constexpr uint32_t kInfoReportLimitMs = 1000;

class AdapterSession {
  public:
    explicit AdapterSession(Context& ctx) : ctx_(ctx) {}
    AdapterSession(const AdapterSession&) = delete;
    AdapterSession& operator=(const AdapterSession&) = delete;

    // The adapter's handle (in its own modes, or what identification left).
    DeviceHandle adapterDevice;
    uint8_t txReport[kAdapterReportLen] = {};  // the command being sent
    uint8_t adapterRx[kAdapterInputLen] = {};  // status reads
    uint8_t rxReport[kAdapterInputLen] = {};   // the replies to data packages
    // The adapter's transfer (SendHexTextB): one above the number of the package last written
    // (0 before the first); it stays when the transfer ends, until the next one begins.
    uint32_t packagesWritten = 0;

    Context& context() const { return ctx_; }

    // Searches id into adapterDevice (closed first). Whether it was found.
    bool Search(VidPid id);

    // Builds the command in txReport (all 32 bytes cleared first) and writes it to h (or to
    // adapterDevice). Returns whether the write succeeded; no reply is read.
    bool SendAdapterCommand(DeviceHandle& h, uint8_t code, const uint8_t* payload, uint8_t n);
    bool SendAdapterCommand(DeviceHandle& h, AdapterCommand command);
    bool SendAdapterCommand(AdapterCommand command);

    // Traces the status byte as "(Status) bit7_ 11000100 _bit0\n".
    void TraceStatusLine(uint8_t status);

    // Opens VIDPID_MIRA into adapterDevice and reads its reports into adapterRx, back to back
    // without pumping messages, until the status byte is in the C0 family: Done. When the adapter
    // is absent, a read fails, or no such status comes within kWaitC0LimitMs, an
    // "ERROR (wait C0)" notice says so and the result is Failed; the callers then stop without a
    // word. The handle stays in adapterDevice.
    Outcome waitC0();

    // Opens VIDPID_MIRA and sends startB, whose answer is the adapter's information report: its
    // model and firmware version as text ("MIRA QXA210W v2.05"). The text, or empty when the
    // adapter is absent or tells none within kInfoReportLimitMs. Quiet: no notice, no pause
    // between searches. The handle stays in adapterDevice.
    std::string ReadInfoReport();

    // The steps of the adapter's own commands, each with its notices.
    void StartB();        // startB with the model code; the handle stays in adapterDevice
    void QuitB();         // after a C0 status: Quit42, 100 ms, Quit20
    void TarnCmd30();     // after a C0 status: cmd30 to the TARN adapter, then its controller
    void TarnQuit4220();  // Quit42, 10 ms, Quit20 to the TARN adapter
    void TarnQuit41();    // Quit41 to the TARN adapter

    // Opens VIDPID_MIRA, sends the 16-byte records of built-in image hexId as data packages,
    // waits for the status 0xC4, burns and waits for 0xD0. Done on success; Failed after its
    // notice. A package whose reply does not come within kAdapterReplyLimitMs is written again,
    // as after too many reports that are not its reply; Abandoned after the notice of too many
    // lost replies or wrong echoes for one package. progress.step comes after each package
    // written, with one more than the number of that package.
    Outcome UpdateB(int hexId, const TransferProgress& progress);

    // UpdateB's work once the adapter is open in adapterDevice: the packages of text's lines
    // (lines of 41 characters or more), the C4 wait, burnB, the D0 wait. Results as UpdateB.
    Outcome SendHexTextB(std::string_view text, const TransferProgress& progress);

  private:
    void FailLine(const char* text);
    int WriteError() const;
    HidReadResult ReadAdapter(uint8_t* buffer, uint32_t limitMs);
    Outcome SendPackage(const uint8_t* package, uint16_t writeChecksum, int& packageCounter,
                        const TransferProgress& progress);
    // What the reads after one write of a package came to.
    enum class Echo { Matched, WriteAgain, Failed, Abandoned };
    Echo AwaitEcho(uint16_t writeChecksum, int packageCounter, int& resends, int& mismatches);
    Echo LostStatus(int& resends);
    bool WaitC4();
    Outcome D0WaitRanOut();
    Outcome WaitD0();

    Context& ctx_;
};

}  // namespace mira
