// Writing a firmware image through the adapter's own protocol.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/progress.h"

namespace mira {

// The built-in image UpdateB sends. It must be one whose data records all carry 16 bytes
// (kSixteenByteRecordHexIds), since every package carries 16 firmware bytes. By default 213, the
// adapter firmware the loader path's "rc" source sends too.
inline constexpr int kUpdateBHexIdDefault = 213;
extern int updateBHexId;

// Limits of the transfer. Reports that are not a package's reply, read after one write, before
// the package is written again; repeated writes of one package after that many; repeated writes
// of one package whose echo has the wrong sum; reports examined in the D0 wait.
inline constexpr int kLostStatusLimit = 100;
inline constexpr int kLostStatusResendLimit = 10;
inline constexpr int kChecksumResendLimit = 10;
inline constexpr int kD0ReportLimit = 300;
// Times on the clock seam, in milliseconds: the longest wait for one report in the package phase
// and in the D0 wait, the whole C4 wait, the whole D0 wait (its reports and their pauses, plus
// one silent read), and the pauses after each report of the two waits.
inline constexpr uint32_t kAdapterReplyLimitMs = 5000;
inline constexpr uint32_t kC4WaitLimitMs = 30000;
inline constexpr uint32_t kD0WaitLimitMs = 155000;
inline constexpr uint32_t kC4PauseMs = 10;
inline constexpr uint32_t kD0PauseMs = 500;

// Opens VIDPID_MIRA, sends the 16-byte records of built-in image updateBHexId as data packages,
// waits for the status 0xC4, burns and waits for 0xD0. Done on success; Failed after its notice.
// A package whose reply does not come within kAdapterReplyLimitMs is written again, as after too
// many reports that are not its reply; Abandoned after the notice of too many lost replies or
// wrong echoes for one package. progress.step comes after each package written, with one more
// than the number of that package.
Outcome UpdateB(const TransferProgress& progress);

// UpdateB's work once the adapter is open in adapterDevice: the packages of text's lines (lines
// of 41 characters or more), the C4 wait, burnB, the D0 wait. Results as UpdateB.
Outcome SendHexTextB(std::string_view text, const TransferProgress& progress);

}  // namespace mira
