// The limits of the adapter's own firmware transfer (AdapterSession::UpdateB).
#pragma once

#include <cstdint>

namespace mira {

// The built-in image UpdateB sends unless told otherwise. It must be one whose data records all
// carry 16 bytes (kSixteenByteRecordHexIds), since every package carries 16 firmware bytes. By
// default 213, the adapter firmware the loader path's "rc" source sends too.
inline constexpr int kUpdateBHexIdDefault = 213;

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

}  // namespace mira
