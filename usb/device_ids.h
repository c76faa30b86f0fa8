// Every USB identity the updater searches for. Texts print a pair as "%04x" each.
#pragma once

#include <cstdint>

namespace mira {

struct VidPid {
    uint16_t vid;
    uint16_t pid;
    friend constexpr bool operator==(VidPid, VidPid) = default;
};

// The chip's own ISP loader, running instead of the application; the same for both families.
inline constexpr VidPid VIDPID_LDROM{0x0416, 0xA316};
// A MIRA-family adapter running its application firmware (it also takes the command reports).
inline constexpr VidPid VIDPID_MIRA{0x2F7B, 0x0EF1};
// A TARN-family adapter in its update mode.
inline constexpr VidPid TARN_UPGB_VIDPID{0x2F7B, 0x1CF7};
// The controller identity a TARN adapter takes after cmd30. Windows 10 drivers may present it
// under one of the two alternatives, which a request for VIDPID_XBOX (and only that) accepts.
inline constexpr VidPid VIDPID_XBOX{0x045E, 0x02D1};
inline constexpr VidPid VIDPID_XBOX_ALT_02FF{0x045E, 0x02FF};
inline constexpr VidPid VIDPID_XBOX_ALT_028E{0x045E, 0x028E};

}  // namespace mira
