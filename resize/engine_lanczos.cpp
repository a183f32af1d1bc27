// Lanczos engine: positions split into index and fraction, six weights per
// column and row from the Lanczos-3 table, the twelve edge counts, the border
// engine on the whole window (each plane), then the interior kernel.
//
// Work buffer after columnIndices and rowOffsets: columnFractions and
// rowFractions, six work rows (channels x interior width floats), then
// columnWeights and rowWeights, each block on a 32-byte boundary.
#include <algorithm>
#include <cmath>

#include "resize/engine_call.h"
#include "resize/kernel_table.h"
#include "resize/lanczos_border.h"
#include "resize/lanczos_weights.h"
#include "resize/resize_internal.h"

namespace kresize {
namespace {

// The border engines and kernel slots of an element type.
template <class T>
struct LanczosOf;
// Each line below gives run_lanczos the two border engines and two kernel slots of one element
// type, so the template itself never tests the type.
#define KRESIZE_LANCZOS_OF(T, sfx, SFX)                                                     \
  template <>                                                                              \
  struct LanczosOf<T> {                                                                    \
    static constexpr auto borderInterleaved = resize_border_lanczos_##sfx##_cn;             \
    static constexpr auto borderOne = resize_border_lanczos_##sfx##_c1;                     \
    static constexpr KernelSlotPair slots{SLOT_LANCZOS_##SFX##_CN, SLOT_LANCZOS_##SFX##_C1}; \
  };
KRESIZE_LANCZOS_OF(uint8_t, 8u, 8U)
KRESIZE_LANCZOS_OF(uint16_t, 16u, 16U)
KRESIZE_LANCZOS_OF(int16_t, 16s, 16S)
KRESIZE_LANCZOS_OF(float, 32f, 32F)
#undef KRESIZE_LANCZOS_OF

template <class T>
void run_lanczos(const EngineCall& c, ResampleMaps& m) {
  // 1 for planar pictures, so stride, work rows and the choice of engine below treat a plane like
  // a one-channel picture.
  const int32_t ch = c.map_channels();
  const int32_t stride = ch == 1 ? 1 : c.pixelStride;

  float* colF = carve<float>(m.rowOffsets + c.dstHeight, 32);
  float* rowF = carve<float>(colF + c.dstWidth, 32);
  // Sets the source indices, the fractions and the edge counts together; the code below reads the
  // counts from m.rows and m.columns, so it cannot move above this call.
  place_source_positions(
      c, m, [&](int32_t j, double f) { colF[j] = float(f); },
      [&](int32_t i, double f) { rowF[i] = float(f); });

  const AxisEdges& rows = m.rows;
  const AxisEdges& cols = m.columns;
  // The Lanczos bands have counts of their own, because six taps reach further past the picture's
  // edge than four.
  const int32_t top = rows.lanczosLow, bottom = rows.lanczosHigh;
  const int32_t left = cols.lanczosLow, right = cols.lanczosHigh;
  // Clamped at zero so that the work row sizes below never come from a negative width; the later
  // test for an empty interior relies on it too.
  const int32_t iw = std::max(c.dstWidth - left - right, 0);
  const int32_t ih = std::max(c.dstHeight - top - bottom, 0);

  float* work[6];
  work[0] = carve<float>(rowF + c.dstHeight, 32);
  // Each row starts on the next 32-byte boundary: 3 channels by 50 columns are 600 bytes, so the
  // following row begins 608 bytes further on.
  for (int k = 1; k < 6; ++k) work[k] = carve<float>(work[k - 1] + size_t(ch) * iw, 32);
  float* colW = carve<float>(work[5] + size_t(ch) * iw, 32);
  float* rowW = carve<float>(colW + 6 * size_t(c.dstWidth), 32);
  // Expands each fraction to six weights. The arrays cover the whole window, not just the
  // interior, because the border engine reads them too.
  weights_lanczos3(colF, c.dstWidth, colW, lanczos3_table);
  weights_lanczos3(rowF, c.dstHeight, rowW, lanczos3_table);

  for (int32_t p = 0; p < c.planes(); ++p) {
    const T* src = static_cast<const T*>(c.plane_src(p));
    T* dst = static_cast<T*>(c.plane_dst(p));
    // Passes the arrays from their start, since the border engine counts rows and columns from the
    // window's origin.
    const BorderArgs<T> border{src,          dst,           c.srcStep,  c.dstStep,
                               c.srcWidth,   c.srcHeight,   c.dstWidth, c.dstHeight,
                               m.rowOffsets, m.columnIndices, rowW,     colW,
                               rows,         cols};
    if (ch == 1)
      LanczosOf<T>::borderOne(border);
    else
      LanczosOf<T>::borderInterleaved(border, c.pixelStride, c.channelCount);
  }
  if (iw == 0 || ih == 0) return;

  // The slot depends on the layout alone at this point, so one lookup serves each plane.
  const LanczosRowKernel kernel = kernel_table[LanczosOf<T>::slots.of(ch == 1)].lanczos;
  for (int32_t p = 0; p < c.planes(); ++p) {
    const T* src = static_cast<const T*>(c.plane_src(p));
    T* dst = static_cast<T*>(c.plane_dst(p)) + ptrdiff_t(top) * c.dstStep + ptrdiff_t(left) * stride;
    // Row and column weights are advanced by six floats per skipped position: a top band of 3 rows
    // moves rowW by 18. The offsets and indices move by one entry per position.
    kernel(src, dst, c.srcStep, c.dstStep, iw, ih, m.rowOffsets + top, m.columnIndices + left,
           rowW + 6 * ptrdiff_t(top), colW + 6 * ptrdiff_t(left), work[0], work[1], work[2],
           work[3], work[4], work[5], c.planar ? 1 : c.pixelStride, c.planar ? 1 : c.channelCount);
  }
}

}  // namespace

// Turns the runtime data type into a template argument; the edge counts and maps are filled inside
// run_lanczos.
void engine_lanczos(const EngineCall& c, ResampleMaps& maps) {
  switch (c.dataType) {
    case DATA_8U: run_lanczos<uint8_t>(c, maps); break;
    case DATA_16U: run_lanczos<uint16_t>(c, maps); break;
    case DATA_32F: run_lanczos<float>(c, maps); break;
    case DATA_16S: run_lanczos<int16_t>(c, maps); break;
    default: break;
  }
}

}  // namespace kresize
