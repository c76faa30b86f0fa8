// The seven Intel HEX images built into the program, resources of type "HEX".
#pragma once

#include <cstddef>

namespace mira {

struct Context;

inline constexpr int kBuiltInHexIds[] = {213, 281, 287, 293, 311, 312, 313};

// The images whose data records are all 16 bytes long (the others end in one shorter record, and
// 287 has no address line first). The adapter path sends one package per 16-byte line, so it
// takes one of these.
inline constexpr int kSixteenByteRecordHexIds[] = {213, 293, 312, 313};

// The image the loader path's "rc" source reads.
inline constexpr int kLoaderPathHexId = 213;

// The system error code a lookup of a missing resource name reports.
inline constexpr unsigned kErrorResourceNameNotFound = 1814;

// The text of built-in image id: exactly its length bytes, not zero-terminated, valid for the
// whole run. When there is none, traces (through ctx) "hRes = FindResource(), GetLastError(): 0x%x
// \n", shows "ERROR", "Resource (.HEX) FAIL !!! " and returns false.
bool LoadBuiltInHex(Context& ctx, int id, const char*& text, size_t& length);

}  // namespace mira
