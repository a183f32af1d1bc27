// Nearest-neighbour engine: truncated positions, no edge counts, no border
// engine; one gather kernel per picture or plane.
#include <algorithm>
#include <cmath>

#include "resize/engine_call.h"
#include "resize/kernel_table.h"

namespace kresize {
namespace {

// Truncated position, limited to the picture (a window edge within 1e-10 of a
// half pixel can otherwise land one row or column past the last).
inline int32_t nearest_index(double p, int32_t n) {
  return int32_t(std::fmin(std::fmax(p, 0.0), double(n - 1)));
}

// The gather kernel's slot: by element type, and by layout (one channel for
// planes).
KernelSlotId nearest_slot(const EngineCall& c) {
  static constexpr KernelSlotId slots[3][4] = {
      {SLOT_NEAREST_8U_C1, SLOT_NEAREST_16U_C1, SLOT_NEAREST_32F_C1, SLOT_NEAREST_16S_C1},
      {SLOT_NEAREST_8U_C3, SLOT_NEAREST_16U_C3, SLOT_NEAREST_32F_C3, SLOT_NEAREST_16S_C3},
      {SLOT_NEAREST_8U_C4, SLOT_NEAREST_16U_C4, SLOT_NEAREST_32F_C4, SLOT_NEAREST_16S_C4}};
  const int32_t layout = c.map_channels() == 1 ? 0 : c.channelCount == 4 ? 2 : 1;
  return slots[layout][c.dataType];
}

}  // namespace

void engine_nearest(const EngineCall& c, ResampleMaps& maps) {
  int32_t* columnIndices = maps.columnIndices;
  int32_t* rowOffsets = maps.rowOffsets;
  const int32_t stride = (!c.planar && c.channelCount > 1) ? c.pixelStride : 1;
  const double colConst = c.xOffsetInv - 1e-10;
  for (int32_t j = 0; j < c.dstWidth; ++j) {
    double x = (double(c.dstX + j) + 0.5) * c.xScaleInv + colConst;
    columnIndices[j] = nearest_index(x, c.srcWidth) * stride;
  }
  const int32_t grouped = c.dstHeight & ~3;
  const double rowConst = c.yOffsetInv - 1e-10;
  for (int32_t i = 0; i < c.dstHeight; ++i) {
    const double base = (double(c.dstY + i) + 0.5) * c.yScaleInv;
    const double y = i < grouped ? (base + c.yOffsetInv) - 1e-10 : base + rowConst;
    rowOffsets[i] = nearest_index(y, c.srcHeight) * c.srcStep;
  }
  NearestRowKernel kernel = kernel_table[nearest_slot(c)].nearest;
  for (int32_t p = 0; p < c.planes(); ++p)
    kernel(c.plane_src(p), c.plane_dst(p), c.dstStep, c.dstWidth, c.dstHeight, rowOffsets,
           columnIndices, c.pixelStride);
}

}  // namespace kresize
