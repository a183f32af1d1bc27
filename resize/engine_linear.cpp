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

template <class T>
struct LinearBorder;
#define KRESIZE_LINEAR_BORDER(T, cn, c1) \
  template <>                            \
  struct LinearBorder<T> {               \
    static constexpr auto interleaved = cn; \
    static constexpr auto one = c1;      \
  };
KRESIZE_LINEAR_BORDER(uint8_t, resize_border_linear_8u_cn, resize_border_linear_8u_c1)
KRESIZE_LINEAR_BORDER(uint16_t, resize_border_linear_16u_cn, resize_border_linear_16u_c1)
KRESIZE_LINEAR_BORDER(int16_t, resize_border_linear_16s_cn, resize_border_linear_16s_c1)
KRESIZE_LINEAR_BORDER(float, resize_border_linear_32f_cn, resize_border_linear_32f_c1)
#undef KRESIZE_LINEAR_BORDER

// 8u keeps Q14 weights (int16), the other types float fractions.
template <class T>
void run_linear(const EngineCall& c, ResampleMaps& m) {
  using Arith = LinearArith<T>;
  using RowW = typename Arith::RowWeight;
  using ColW = typename Arith::ColumnWeight;
  constexpr bool q14 = std::is_same_v<T, uint8_t>;
  const int32_t stride = c.planar ? 1 : (c.channelCount == 1 ? 1 : c.pixelStride);

  ColW* colW = carve<ColW>(m.rowOffsets + c.dstHeight, 32);
  RowW* rowW = carve<RowW>(colW + c.dstWidth, 32);

  place_source_positions(
      c, m,
      [&](int32_t j, double f) {
        if constexpr (q14) {
          const uint16_t w = q14_weight(f);
          colW[j] = {uint16_t(0x4000 - w), w};
        } else {
          colW[j] = float(f);
        }
      },
      [&](int32_t i, double f) {
        if constexpr (q14)
          rowW[i] = q14_weight(f);
        else
          rowW[i] = float(f);
      });

  const int32_t top = m.rows.outsideLow, bottom = m.rows.outsideHigh;
  const int32_t left = m.columns.outsideLow, right = m.columns.outsideHigh;
  const int32_t iw = c.dstWidth - left - right;
  const int32_t ih = c.dstHeight - top - bottom;
  const int32_t ch = c.map_channels();
  const size_t workBytes = sizeof(typename Arith::Work) * size_t(ch) * size_t(std::max(iw, 0));
  uint8_t* workA = carve<uint8_t>(rowW + c.dstHeight, 32);
  uint8_t* workB = carve<uint8_t>(workA + workBytes, (q14 && ch != 1) ? 16 : 32);

  for (int32_t p = 0; p < c.planes(); ++p) {
    const T* src = static_cast<const T*>(c.plane_src(p));
    T* dst = static_cast<T*>(c.plane_dst(p));
    if (ch == 1)
      LinearBorder<T>::one(src, dst, c.srcStep, c.dstStep, c.srcWidth, c.srcHeight, c.dstWidth,
                           c.dstHeight, m.rowOffsets, m.columnIndices, rowW, colW, top, bottom,
                           left, right);
    else
      LinearBorder<T>::interleaved(src, dst, c.srcStep, c.dstStep, c.srcWidth, c.srcHeight,
                                   c.dstWidth, c.dstHeight, m.rowOffsets, m.columnIndices, rowW,
                                   colW, top, bottom, left, right, c.pixelStride, c.channelCount);
  }

  // Move the interior weights to the front of their arrays (results of empty
  // moves are ignored).
  if constexpr (q14) {
    copy_16bit(reinterpret_cast<uint16_t*>(colW) + 2 * left, colW, 2 * c.dstWidth - 2 * left);
    copy_16bit(rowW + top, rowW, c.dstHeight - top);
  } else {
    copy_32bit(colW + left, colW, c.dstWidth - left);
    copy_32bit(rowW + top, rowW, c.dstHeight - top);
  }
  if (iw <= 0 || ih <= 0) return;

  const int32_t slot = SLOT_LINEAR + c.dataType + 4 * (ch == 1);
  LinearRowKernel kernel = kernel_table[slot].linear;
  for (int32_t p = 0; p < c.planes(); ++p) {
    const T* src = static_cast<const T*>(c.plane_src(p));
    T* dst = static_cast<T*>(c.plane_dst(p)) + ptrdiff_t(top) * c.dstStep + ptrdiff_t(left) * stride;
    kernel(src, dst, c.srcStep, c.dstStep, iw, ih, m.rowOffsets + top, m.columnIndices + left,
           rowW, colW, workA, workB, c.planar ? 0 : c.pixelStride, c.planar ? 0 : c.channelCount);
  }
}

}  // namespace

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
