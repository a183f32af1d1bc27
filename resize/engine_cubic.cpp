// Cubic engine (kinds 4-7): positions split into index and float fraction,
// the outside and border counts, four weights per column and row from the
// kind's generator, the border engine on the whole window, then the row
// kernel on the interior. Nothing is moved: the kernel gets the arrays
// advanced past the top and left border.
#include <algorithm>
#include <cmath>

#include "resize/cubic_border.h"
#include "resize/cubic_weights.h"
#include "resize/engine_call.h"
#include "resize/kernel_table.h"
#include "resize/resize_internal.h"

namespace kresize {
namespace {

// The border engines and kernel slots of an element type.
template <class T>
struct CubicOf;
// Ties an element type to its border engines and its kernel slots: sfx goes into function names,
// SFX into the slot names. A type without a line below leaves CubicOf undefined, so run_cubic does
// not compile for it.
#define KRESIZE_CUBIC_OF(T, sfx, SFX)                                                   \
  template <>                                                                          \
  struct CubicOf<T> {                                                                  \
    static constexpr auto borderInterleaved = resize_border_cubic_##sfx##_cn;           \
    static constexpr auto borderOne = resize_border_cubic_##sfx##_c1;                   \
    static constexpr KernelSlotPair slots{SLOT_CUBIC_##SFX##_CN, SLOT_CUBIC_##SFX##_C1}; \
  };
KRESIZE_CUBIC_OF(uint8_t, 8u, 8U)
KRESIZE_CUBIC_OF(uint16_t, 16u, 16U)
KRESIZE_CUBIC_OF(int16_t, 16s, 16S)
KRESIZE_CUBIC_OF(float, 32f, 32F)
#undef KRESIZE_CUBIC_OF

template <class T>
void run_cubic(const EngineCall& c, ResampleMaps& m, CubicWeightsFn weights) {
  // Distance between destination pixels in elements, used to step over the left border; a plane
  // has one element per pixel.
  const int32_t stride = c.planar ? 1 : (c.channelCount == 1 ? 1 : c.pixelStride);
  // The float blocks begin right behind the last row offset. Each one is carved from the end of
  // the block before it, so a changed size moves the blocks that follow.
  float* colF = carve<float>(m.rowOffsets + c.dstHeight, 64);
  float* rowF = carve<float>(colF + c.dstWidth, 64);

  // Has to run first: it fills the fractions that the weights are made from and the edge counts
  // that the interior size depends on.
  place_source_positions(
      c, m, [&](int32_t j, double f) { colF[j] = float(f); },
      [&](int32_t i, double f) { rowF[i] = float(f); });

  const AxisEdges& rows = m.rows;
  const AxisEdges& cols = m.columns;
  // Can be zero or negative when the border bands cover a small window, which is why the work row
  // size below clamps it.
  const int32_t iw = c.dstWidth - cols.borderLow - cols.borderHigh;
  const int32_t ih = c.dstHeight - rows.borderLow - rows.borderHigh;
  const int32_t ch = c.map_channels();
  const size_t workFloats = size_t(ch) * size_t(std::max(iw, 0));
  void* work[4];
  work[0] = carve<float>(rowF + c.dstHeight, 64);
  // Four rows of interior width. With 3 channels and 100 columns a row takes 1200 bytes, so the
  // next one starts 1216 bytes on, at the next multiple of 64.
  for (int k = 1; k < 4; ++k) work[k] = carve<float>(static_cast<float*>(work[k - 1]) + workFloats, 64);
  float* colW = carve<float>(static_cast<float*>(work[3]) + workFloats, 32);
  float* rowW = carve<float>(colW + 4 * size_t(c.dstWidth), 32);
  // Four weights per position, so those of column j start at colW + 4 * j.
  weights(colF, c.dstWidth, colW);
  weights(rowF, c.dstHeight, rowW);

  for (int32_t p = 0; p < c.planes(); ++p) {
    const T* src = static_cast<const T*>(c.plane_src(p));
    T* dst = static_cast<T*>(c.plane_dst(p));
    const BorderArgs<T> border{src,          dst,           c.srcStep,  c.dstStep,
                               c.srcWidth,   c.srcHeight,   c.dstWidth, c.dstHeight,
                               m.rowOffsets, m.columnIndices, rowW,     colW,
                               rows,         cols};
    if (ch == 1)
      CubicOf<T>::borderOne(border);
    else
      CubicOf<T>::borderInterleaved(border, c.pixelStride, c.channelCount);
  }
  // With no interior the border engine has already done the whole window.
  if (iw <= 0 || ih <= 0) return;

  const int32_t top = rows.borderLow, left = cols.borderLow;
  const CubicRowKernel kernel = kernel_table[CubicOf<T>::slots.of(ch == 1)].cubic;
  for (int32_t p = 0; p < c.planes(); ++p) {
    const T* src = static_cast<const T*>(c.plane_src(p));
    T* dst = static_cast<T*>(c.plane_dst(p)) + ptrdiff_t(top) * c.dstStep + ptrdiff_t(left) * stride;
    // The kernel sees the interior as if it were the whole window: offsets and indices skip top
    // rows and left columns, the weights four times as many floats. The source pointer is not
    // moved, because the offsets count from the picture's origin.
    kernel(src, dst, c.srcStep, c.dstStep, iw, ih, m.rowOffsets + top, m.columnIndices + left,
           rowW + 4 * ptrdiff_t(top), colW + 4 * ptrdiff_t(left), work[0], work[1], work[2],
           work[3], c.planar ? 0 : c.pixelStride, c.planar ? 0 : c.channelCount);
  }
}

}  // namespace

// A kind without a weight generator ends the call with nothing written.
void engine_cubic(const EngineCall& c, ResampleMaps& maps, int32_t kind) {
  const CubicWeightsFn weights = cubic_weights_of(kind);
  if (!weights) return;
  switch (c.dataType) {
    case DATA_8U: run_cubic<uint8_t>(c, maps, weights); break;
    case DATA_16U: run_cubic<uint16_t>(c, maps, weights); break;
    case DATA_32F: run_cubic<float>(c, maps, weights); break;
    case DATA_16S: run_cubic<int16_t>(c, maps, weights); break;
    default: break;
  }
}

}  // namespace kresize
