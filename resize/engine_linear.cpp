// Linear engine: positions split into index and fraction (Q14 weights for
// 8u, float fractions otherwise), the outside counts, the border engine on
// the whole window, then the row kernel on the interior.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "resize/engine_call.h"
#include "resize/kernel_table.h"
#include "resize/linear_border.h"
#include "resize/resize_internal.h"
#include "resize/utilities.h"

namespace kresize {
namespace {

// The border engines and kernel slots of an element type.
template <class T>
struct LinearOf;
// Supplies the border engines and slots by element type. The weight and work types come from
// LinearArith instead, so a new type needs both.
#define KRESIZE_LINEAR_OF(T, sfx, SFX)                                        \
  template <>                                                                \
  struct LinearOf<T> {                                                       \
    static constexpr auto borderInterleaved = resize_border_linear_##sfx##_cn; \
    static constexpr auto borderOne = resize_border_linear_##sfx##_c1;         \
    static constexpr KernelSlotPair slots{SLOT_LINEAR_##SFX##_CN, SLOT_LINEAR_##SFX##_C1}; \
  };
KRESIZE_LINEAR_OF(uint8_t, 8u, 8U)
KRESIZE_LINEAR_OF(uint16_t, 16u, 16U)
KRESIZE_LINEAR_OF(int16_t, 16s, 16S)
KRESIZE_LINEAR_OF(float, 32f, 32F)
#undef KRESIZE_LINEAR_OF

// 8u keeps Q14 weights (int16), the other types float fractions.
template <class T>
void run_linear(const EngineCall& c, ResampleMaps& m) {
  using Arith = LinearArith<T>;
  using RowW = typename Arith::RowWeight;
  using ColW = typename Arith::ColumnWeight;
  // 8-bit pixels are blended in integers with 14 fraction bits, where 0x4000 stands for 1.0; the
  // other types keep floats.
  constexpr bool q14 = std::is_same_v<T, uint8_t>;
  const int32_t stride = c.planar ? 1 : (c.channelCount == 1 ? 1 : c.pixelStride);

  // Column weights come first, then row weights, both behind the row offsets; each array has room
  // for the whole window.
  ColW* colW = carve<ColW>(m.rowOffsets + c.dstHeight, 32);
  RowW* rowW = carve<RowW>(colW + c.dstWidth, 32);

  place_source_positions(
      c, m,
      [&](int32_t j, double f) {
        if constexpr (q14) {
          const uint16_t w = q14_weight(f);
          // A column stores both factors, and deriving the first from the second keeps their sum
          // at exactly 0x4000. A fraction of 0.25 is 4096 in Q14 and gives the pair 12288 and
          // 4096.
          colW[j] = {uint16_t(0x4000 - w), w};
        } else {
          colW[j] = float(f);
        }
      },
      [&](int32_t i, double f) {
        // A row stores only the one weight, unlike the pair kept for a column.
        if constexpr (q14)
          rowW[i] = q14_weight(f);
        else
          rowW[i] = float(f);
      });

  // Linear uses the outside counts, not the border counts of the cubic engine. They are valid only
  // after place_source_positions has run.
  const int32_t top = m.rows.outsideLow, bottom = m.rows.outsideHigh;
  const int32_t left = m.columns.outsideLow, right = m.columns.outsideHigh;
  const int32_t iw = c.dstWidth - left - right;
  const int32_t ih = c.dstHeight - top - bottom;
  const int32_t ch = c.map_channels();
  // Counted in bytes because the work type changes with T; a negative interior width counts as
  // zero.
  const size_t workBytes = sizeof(typename Arith::Work) * size_t(ch) * size_t(std::max(iw, 0));
  uint8_t* workA = carve<uint8_t>(rowW + c.dstHeight, 32);
  // The second row needs only a 16-byte boundary for interleaved 8-bit pixels, and 32 otherwise.
  uint8_t* workB = carve<uint8_t>(workA + workBytes, (q14 && ch != 1) ? 16 : 32);

  for (int32_t p = 0; p < c.planes(); ++p) {
    const T* src = static_cast<const T*>(c.plane_src(p));
    T* dst = static_cast<T*>(c.plane_dst(p));
    const BorderArgs<T, RowW, ColW> border{src,          dst,       c.srcStep,       c.dstStep,
                                           c.srcWidth,   c.srcHeight, c.dstWidth,    c.dstHeight,
                                           m.rowOffsets, m.columnIndices, rowW,      colW,
                                           m.rows,       m.columns};
    // Runs on the full window with the weights still in their original places, so it has to come
    // before the moves below.
    if (ch == 1)
      LinearOf<T>::borderOne(border);
    else
      LinearOf<T>::borderInterleaved(border, c.pixelStride, c.channelCount);
  }

  // Move the interior weights to the front of their arrays (results of empty
  // moves are ignored).
  if constexpr (q14) {
    // A column has two 16-bit factors, hence the doubled counts: with left = 2 and 10 columns, 16
    // values move from position 4 to position 0. The weights of the right band move along,
    // although the interior does not need them.
    copy_16bit(reinterpret_cast<uint16_t*>(colW) + 2 * left, colW, 2 * c.dstWidth - 2 * left);
    copy_16bit(rowW + top, rowW, c.dstHeight - top);
  } else {
    copy_32bit(colW + left, colW, c.dstWidth - left);
    copy_32bit(rowW + top, rowW, c.dstHeight - top);
  }
  if (iw <= 0 || ih <= 0) return;

  const LinearRowKernel kernel = kernel_table[LinearOf<T>::slots.of(ch == 1)].linear;
  for (int32_t p = 0; p < c.planes(); ++p) {
    const T* src = static_cast<const T*>(c.plane_src(p));
    T* dst = static_cast<T*>(c.plane_dst(p)) + ptrdiff_t(top) * c.dstStep + ptrdiff_t(left) * stride;
    // The weights are passed without an offset because they were moved to the front, while the
    // offsets and indices were not and still need top and left. Adding top to rowW as well would
    // skip those rows twice.
    kernel(src, dst, c.srcStep, c.dstStep, iw, ih, m.rowOffsets + top, m.columnIndices + left,
           rowW, colW, workA, workB, c.planar ? 0 : c.pixelStride, c.planar ? 0 : c.channelCount);
  }
}

}  // namespace

// Chooses the element type, and with it the integer or float arithmetic, once per call.
void engine_linear(const EngineCall& c, ResampleMaps& maps) {
  switch (c.dataType) {
    case DATA_8U: run_linear<uint8_t>(c, maps); break;
    case DATA_16U: run_linear<uint16_t>(c, maps); break;
    case DATA_32F: run_linear<float>(c, maps); break;
    case DATA_16S: run_linear<int16_t>(c, maps); break;
    default: break;
  }
}

}  // namespace kresize
