// The layout of the seven Intel HEX images built into the program. Their data is our own
// seeded pseudo-random filler: nothing in the system depends on image content.
#pragma once

#include "res/builtin_hex/hex_text_writer.h"

namespace mira {

struct BuiltInHexShape {
    int id;
    HexTextShape shape;
};

// Resource language of every built-in image.
inline constexpr int kBuiltInHexLanguage = 1028;

inline constexpr BuiltInHexShape kBuiltInHexShapes[] = {
    {213, {true, 1758, 0, true, 213}},  {281, {true, 1164, 4, true, 281}},
    {287, {false, 2384, 7, true, 287}}, {293, {true, 2011, 0, true, 293}},
    {311, {true, 1839, 12, true, 311}}, {312, {true, 512, 0, false, 312}},
    {313, {true, 1888, 0, true, 313}},
};

}  // namespace mira
