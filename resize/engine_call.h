// What the engine hands to each family's engine: the call's arguments with
// steps in elements, the carved maps, and the carving helpers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "resize/resample_maps.h"

namespace kresize {

// Arguments of one engine call, steps already in elements.
struct EngineCall {
  const void* src;  // first element of the picture, or array of four planes
  void* dst;        // window origin, or array of four plane window origins
  int32_t srcWidth, srcHeight, srcStep, dstStep;
  int32_t dstX, dstY, dstWidth, dstHeight;
  double xScaleInv, yScaleInv, xOffsetInv, yOffsetInv;
  uint8_t* buffer;  // 16-byte aligned start of the work buffer
  int32_t pixelStride, channelCount, dataType, elementSize;
  bool planar;
  int32_t planes() const { return planar ? (channelCount == 4 ? 4 : 3) : 1; }
  const void* plane_src(int32_t p) const {
    return planar ? static_cast<const void* const*>(src)[p] : src;
  }
  void* plane_dst(int32_t p) const { return planar ? static_cast<void* const*>(dst)[p] : dst; }
  // Channels laid out per pixel in the maps and work rows.
  int32_t map_channels() const { return planar ? 1 : channelCount; }
};

// Rounds p up to a multiple of alignment bytes: the start of the next block in the work
// buffer.
template <class P>
inline P* carve(void* p, size_t alignment) {
  auto v = (reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~uintptr_t(alignment - 1);
  return reinterpret_cast<P*>(v);
}

// Positions far outside the picture are pulled in to [-1, n]: their taps are
// clamped to the edge pixel and their fraction is never used, so the result
// is unchanged and the index conversions stay in range.
inline double limit_position(double p, int32_t n) { return std::fmin(std::fmax(p, -1.0), double(n)); }

// Places every destination column and row of the window on the source grid
// (pixel centres, limited to the picture): stores the source column index (in
// elements) and row offset, hands each fraction to `column_fraction(j, f)` and
// `row_fraction(i, f)`, and counts the edge bands. Shared by the interpolating
// families.
template <class ColumnFraction, class RowFraction>
void place_source_positions(const EngineCall& c, ResampleMaps& m, ColumnFraction column_fraction,
                            RowFraction row_fraction) {
  const int32_t stride = c.map_channels() == 1 ? 1 : c.pixelStride;
  const double colConst = c.xOffsetInv - 0.5;
  for (int32_t j = 0; j < c.dstWidth; ++j) {
    const double x = limit_position((double(c.dstX + j) + 0.5) * c.xScaleInv + colConst, c.srcWidth);
    const double fx = std::floor(x);
    m.columnIndices[j] = int32_t(fx) * stride;
    column_fraction(j, x - fx);
    m.columns.count(x, c.srcWidth);
  }
  const double rowConst = c.yOffsetInv - 0.5;
  for (int32_t i = 0; i < c.dstHeight; ++i) {
    const double y = limit_position((double(c.dstY + i) + 0.5) * c.yScaleInv + rowConst, c.srcHeight);
    const double fy = std::floor(y);
    m.rowOffsets[i] = int32_t(fy) * c.srcStep;
    row_fraction(i, y - fy);
    m.rows.count(y, c.srcHeight);
  }
}

// Family engines: fill the maps of their kind from the positions, run the
// border engine and the interior kernel. maps.columnIndices and
// maps.rowOffsets are already placed.
void engine_nearest(const EngineCall& c, ResampleMaps& maps);
void engine_linear(const EngineCall& c, ResampleMaps& maps);
// Kinds 4-7: the kind picks the weight generator.
void engine_cubic(const EngineCall& c, ResampleMaps& maps, int32_t kind);
void engine_lanczos(const EngineCall& c, ResampleMaps& maps);

}  // namespace kresize
