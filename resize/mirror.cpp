// Mirror of 8-bit four-element pictures about either axis or both, keeping
// the destination's fourth element.
#include "resize/mirror.h"

#include <cstddef>

namespace kresize {

void copy_row_8u_ac4(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t j = 0; j < width; ++j) {
    const uint8_t* s = src + ptrdiff_t(j) * 4;
    uint8_t* d = dst + ptrdiff_t(j) * 4;
    // Three single-byte copies rather than a four-byte one, since d[3] must survive.
    d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
}

void mirror_row_8u_ac4(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t j = 0; j < width; ++j) {
    const uint8_t* s = src + ptrdiff_t(j) * 4;
    // With width 5, pixel 0 lands on 4 and pixel 2 stays in place. Source and destination must be
    // separate rows: in place, pixel 4 would be overwritten before it was read.
    uint8_t* d = dst + ptrdiff_t(width - 1 - j) * 4;
    d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
}

int32_t mirror_8u_ac4(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                      int32_t width, int32_t height, int32_t axis) {
  // Pointers are checked first, then sizes, then the axis, and nothing is written unless all pass.
  if (!pSrc || !pDst) return STATUS_NULL_POINTER;
  if (width <= 0 || height <= 0) return STATUS_BAD_SIZE;
  bool flipRows, flipColumns;
  switch (axis) {
    // Axis 0 reverses the order of rows, 1 the pixels within a row, 2 both. A reversed direction
    // needs at least two entries; a single column is accepted for axis 0.
    case 0:
      if (height < 2) return STATUS_BAD_SIZE;
      flipRows = true, flipColumns = false;
      break;
    case 1:
      if (width < 2) return STATUS_BAD_SIZE;
      flipRows = false, flipColumns = true;
      break;
    case 2:
      if (height < 2 || width < 2) return STATUS_BAD_SIZE;
      flipRows = flipColumns = true;
      break;
    default:
      return STATUS_BAD_AXIS;
  }
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* s = pSrc + ptrdiff_t(i) * srcStep;
    // Steps count bytes. With height 4 and flipped rows, source row 0 goes to row 3.
    uint8_t* d = pDst + ptrdiff_t(flipRows ? height - 1 - i : i) * dstStep;
    if (flipColumns)
      mirror_row_8u_ac4(s, d, width);
    else
      copy_row_8u_ac4(s, d, width);
  }
  return STATUS_OK;
}

constinit const LevelTable<Mirror8uAc4Fn> mirror_8u_ac4_dispatch_table =
    level_table(&mirror_8u_ac4);

}  // namespace kresize
