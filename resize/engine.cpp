// resize_engine: maps the destination window onto the source, lets the kind's
// border engine write the edge pixels and one kernel_table kernel the interior.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "resize/kernel_table.h"
#include "resize/linear_border.h"
#include "resize/resample_maps.h"
#include "resize/resize_internal.h"
#include "resize/super/super_dispatch.h"
#include "resize/utilities.h"

namespace kresize {
namespace {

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

template <class P>
P* carve(void* p, size_t alignment) {
  auto v = (reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~uintptr_t(alignment - 1);
  return reinterpret_cast<P*>(v);
}

// Positions far outside the picture are pulled in to [-1, n]: their taps are
// clamped to the edge pixel and their fraction is never used, so the result
// is unchanged and the index conversions stay in range.
inline double limit_position(double p, int32_t n) { return std::fmin(std::fmax(p, -1.0), double(n)); }

// ---- nearest neighbour ---------------------------------------------------------

// Truncated position, limited to the picture (a window edge within 1e-10 of a
// half pixel can otherwise land one row or column past the last).
inline int32_t nearest_index(double p, int32_t n) {
  return int32_t(std::fmin(std::fmax(p, 0.0), double(n - 1)));
}

void engine_nearest(const EngineCall& c, int32_t* columnIndices, int32_t* rowOffsets) {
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
  const int32_t slot = c.planar ? SLOT_NEAREST + c.dataType + 4
                                : SLOT_NEAREST + c.dataType + 4 * (c.channelCount == 1) +
                                      8 * (c.channelCount == 4);
  NearestRowKernel kernel = kernel_table[slot].nearest;
  for (int32_t p = 0; p < c.planes(); ++p)
    kernel(c.plane_src(p), c.plane_dst(p), c.dstStep, c.dstWidth, c.dstHeight, rowOffsets,
           columnIndices, c.pixelStride);
}

// ---- linear -------------------------------------------------------------------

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
void engine_linear(const EngineCall& c, ResampleMaps& m) {
  using Arith = LinearArith<T>;
  using RowW = typename Arith::RowWeight;
  using ColW = typename Arith::ColumnWeight;
  constexpr bool q14 = std::is_same_v<T, uint8_t>;
  const int32_t stride = c.planar ? 1 : (c.channelCount == 1 ? 1 : c.pixelStride);

  ColW* colW = carve<ColW>(m.rowOffsets + c.dstHeight, 32);
  RowW* rowW = carve<RowW>(colW + c.dstWidth, 32);

  const double colConst = c.xOffsetInv - 0.5;
  for (int32_t j = 0; j < c.dstWidth; ++j) {
    const double x = limit_position((double(c.dstX + j) + 0.5) * c.xScaleInv + colConst, c.srcWidth);
    const double fx = std::floor(x);
    m.columnIndices[j] = int32_t(fx) * stride;
    if constexpr (q14) {
      const uint16_t w = q14_weight(x - fx);
      colW[j] = {uint16_t(0x4000 - w), w};
    } else {
      colW[j] = float(x - fx);
    }
    m.columns.count(x, c.srcWidth);
  }
  const double rowConst = c.yOffsetInv - 0.5;
  for (int32_t i = 0; i < c.dstHeight; ++i) {
    const double y = limit_position((double(c.dstY + i) + 0.5) * c.yScaleInv + rowConst, c.srcHeight);
    const double fy = std::floor(y);
    m.rowOffsets[i] = int32_t(fy) * c.srcStep;
    if constexpr (q14)
      rowW[i] = q14_weight(y - fy);
    else
      rowW[i] = float(y - fy);
    m.rows.count(y, c.srcHeight);
  }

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

int32_t element_shift(int32_t dataType) {
  return dataType == DATA_32F ? 2 : dataType == DATA_8U ? 0 : 1;
}

}  // namespace

int32_t resize_engine(const void* pSrc, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                      void* pDst, int32_t dstStep, int32_t dstX, int32_t dstY, int32_t dstWidth,
                      int32_t dstHeight, double xScaleInv, double yScaleInv, double xOffsetInv,
                      double yOffsetInv, double areaFactor, int32_t kind, void* pBuffer,
                      int32_t pixelStride, int32_t channelCount, int32_t dataType,
                      int32_t planar) {
  const int32_t shift = element_shift(dataType);
  const int32_t e = 1 << shift;
  // Window origin: for planar pictures the same byte offset on every plane.
  void* planeOrigins[4] = {};
  void* dst;
  if (planar) {
    const ptrdiff_t offset = ptrdiff_t(dstY) * dstStep + ptrdiff_t(dstX) * e;
    for (int p = 0; p < (channelCount == 4 ? 4 : 3); ++p)
      planeOrigins[p] = static_cast<uint8_t*>(static_cast<void**>(pDst)[p]) + offset;
    dst = planeOrigins;
  } else {
    dst = static_cast<uint8_t*>(pDst) + ptrdiff_t(dstY) * dstStep + ptrdiff_t(dstX) * pixelStride * e;
  }

  // Super-sampling works on byte steps and goes to its own engines.
  if (kind == int32_t(INTERP_SUPER)) {
    resize_super(pSrc, srcWidth, srcHeight, srcStep, dst, dstStep, dstX, dstY, dstWidth, dstHeight,
                 xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, areaFactor, pBuffer, pixelStride,
                 channelCount, dataType, planar);
    return STATUS_OK;
  }

  EngineCall c{pSrc, dst, srcWidth, srcHeight, srcStep >> shift, dstStep >> shift,
               dstX, dstY, dstWidth, dstHeight, xScaleInv, yScaleInv, xOffsetInv, yOffsetInv,
               nullptr, pixelStride, channelCount, dataType, e, planar != 0};
  c.buffer = carve<uint8_t>(pBuffer, 16);
  ResampleMaps maps{};
  maps.columnIndices = reinterpret_cast<int32_t*>(c.buffer);
  maps.rowOffsets = carve<int32_t>(maps.columnIndices + dstWidth, 16);

  switch (kind) {
    case int32_t(INTERP_NEAREST):
      engine_nearest(c, maps.columnIndices, maps.rowOffsets);
      break;
    case int32_t(INTERP_LINEAR):
      switch (dataType) {
        case DATA_8U: engine_linear<uint8_t>(c, maps); break;
        case DATA_16U: engine_linear<uint16_t>(c, maps); break;
        case DATA_32F: engine_linear<float>(c, maps); break;
        case DATA_16S: engine_linear<int16_t>(c, maps); break;
        default: break;
      }
      break;
    // Cubic (4-7) and Lanczos (16) engines plug in here with their own
    // engine_<family> over the same EngineCall and ResampleMaps.
    default:
      break;
  }
  return STATUS_OK;
}

}  // namespace kresize
