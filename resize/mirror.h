// Row functions and dispatch table of the mirror entry (mirror_8u_ac4).
#pragma once

#include <cstdint>

#include "resize/cpu_level.h"
#include "resize/resize.h"

namespace kresize {

// Pixels of four bytes; bytes 0-2 of each destination pixel take the source
// pixel's, byte 3 keeps its value.
// Source pixel j to destination pixel j.
void copy_row_8u_ac4(const uint8_t* src, uint8_t* dst, int32_t width);
// Source pixel j to destination pixel width - 1 - j.
void mirror_row_8u_ac4(const uint8_t* src, uint8_t* dst, int32_t width);

// One entry per processor level like the other entries; no dispatcher reads it.
using Mirror8uAc4Fn = decltype(&mirror_8u_ac4);
extern const LevelTable<Mirror8uAc4Fn> mirror_8u_ac4_dispatch_table;

}  // namespace kresize
