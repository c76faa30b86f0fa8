// The adapter's own command reports and the engineering commands made of nothing else.
//
// Every routine here uses adapterState's handle, txReport (the command being sent) and adapterRx
// (status reads), and runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "adapter/adapter_reports.h"
#include "usb/hid_bus.h"

namespace mira {

// The adapter's handle (in its own modes, or what identification left) and its report buffers.
struct AdapterState {
    DeviceHandle adapterDevice;
    uint8_t txReport[kAdapterReportLen] = {};
    uint8_t adapterRx[kAdapterInputLen] = {};  // status reads
    uint8_t rxReport[kAdapterInputLen] = {};   // the replies to data packages
};

extern AdapterState adapterState;

// Limits of the waits on the adapter, in milliseconds on the clock seam.
// waitC0: the whole wait for a C0-family status, reads included.
inline constexpr uint32_t kWaitC0LimitMs = 10000;
// OnTarnCmd30: how long the TARN adapter may take to come back as the controller, and the pause
// between searches.
inline constexpr uint32_t kControllerWaitLimitMs = 30000;
inline constexpr uint32_t kControllerPollMs = 100;
// OnStartB: searches one second apart.
inline constexpr int kStartBAttempts = 21;
inline constexpr uint32_t kStartBPauseMs = 1000;

// Builds the command in txReport (all 32 bytes cleared first) and writes it to h. Returns whether
// the write succeeded; no reply is read.
bool SendAdapterCommand(DeviceHandle& h, uint8_t code, const uint8_t* payload, uint8_t n);
bool SendAdapterCommand(DeviceHandle& h, AdapterCommand command);

// Traces the status byte as "(Status) bit7_ 11000100 _bit0\n".
void TraceStatusLine(uint8_t status);

// Opens VIDPID_MIRA into adapterDevice and reads its reports into adapterRx, back to back without
// pumping messages, until the status byte is in the C0 family: 1. When the adapter is absent, a
// read fails, or no such status comes within kWaitC0LimitMs, an "ERROR (wait C0)" notice says so
// and the result is 0; the callers then stop without a word. The handle stays in adapterDevice.
int waitC0();

void OnStartB();        // startB with the model code; the handle stays in adapterDevice
void OnQuitB();         // after a C0 status: Quit42, 100 ms, Quit20
void OnTarnCmd30();     // after a C0 status: cmd30 to the TARN adapter, then its controller
void OnTarnQuit4220();  // Quit42, 10 ms, Quit20 to the TARN adapter
void OnTarnQuit41();    // Quit41 to the TARN adapter

}  // namespace mira
