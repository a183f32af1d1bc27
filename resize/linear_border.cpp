// One template for all eight linear border engines.
#include "resize/linear_border.h"

#include <cstddef>

namespace kresize {
namespace {

// Ch: 4 (four channels, stride 4), 3 (three channels at pixelStride 3 or 4,
// the fourth element kept) or 1 (one channel or one plane).
template <class Arith, int Ch>
void border_linear(const typename Arith::Elem* pSrc, typename Arith::Elem* pDst, int32_t srcStep,
                   int32_t dstStep, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                   int32_t dstHeight, const int32_t* rowOffsets, const int32_t* columnIndices,
                   const typename Arith::RowWeight* rowWeights,
                   const typename Arith::ColumnWeight* columnWeights, int32_t topOutside,
                   int32_t bottomOutside, int32_t leftOutside, int32_t rightOutside,
                   int32_t pixelStride) {
  using Elem = typename Arith::Elem;
  const int32_t ps = Ch == 3 ? pixelStride : Ch;
  const int32_t lastColumn = (srcWidth - 1) * ps;

  // Horizontal interpolation in one source row, taps clamped to the picture.
  auto band_row = [&](const Elem* srcRow, Elem* dstRow) {
    for (int32_t j = 0; j < dstWidth; ++j) {
      const int32_t c = columnIndices[j];
      int32_t left = c, right = c + ps;
      if (c < 0) {
        left = right = 0;
      } else if (c > (srcWidth - 2) * ps) {
        left = right = lastColumn;
      }
      Elem* out = dstRow + ptrdiff_t(j) * ps;
      for (int k = 0; k < Ch; ++k)
        out[k] = Arith::border(srcRow[left + k], srcRow[right + k], columnWeights[j]);
    }
  };
  // Vertical interpolation in one source column for rows [from, to).
  auto side = [&](int32_t column, int32_t firstDst, int32_t count, int32_t from, int32_t to) {
    for (int32_t r = from; r < to; ++r) {
      const Elem* upper = pSrc + rowOffsets[r] + column;
      const Elem* lower = upper + srcStep;
      const auto weight = Arith::side_weight(rowWeights[r]);
      Elem* out = pDst + ptrdiff_t(r) * dstStep + ptrdiff_t(firstDst) * ps;
      for (int32_t j = 0; j < count; ++j, out += ps)
        for (int k = 0; k < Ch; ++k) out[k] = Arith::border(upper[k], lower[k], weight);
    }
  };

  for (int32_t r = 0; r < topOutside; ++r) band_row(pSrc, pDst + ptrdiff_t(r) * dstStep);
  const int32_t sideEnd = dstHeight - bottomOutside;
  if (topOutside < sideEnd) {
    if (leftOutside > 0) side(0, 0, leftOutside, topOutside, sideEnd);
    if (rightOutside > 0)
      side(lastColumn, dstWidth - rightOutside, rightOutside, topOutside, sideEnd);
  }
  const Elem* lastRow = pSrc + ptrdiff_t(srcHeight - 1) * srcStep;
  for (int32_t r = sideEnd; r < dstHeight; ++r) band_row(lastRow, pDst + ptrdiff_t(r) * dstStep);
}

template <class T>
void border_linear_cn(const T* pSrc, T* pDst, int32_t srcStep, int32_t dstStep, int32_t srcWidth,
                      int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                      const int32_t* rowOffsets, const int32_t* columnIndices,
                      const typename LinearArith<T>::RowWeight* rowWeights,
                      const typename LinearArith<T>::ColumnWeight* columnWeights,
                      int32_t topOutside, int32_t bottomOutside, int32_t leftOutside,
                      int32_t rightOutside, int32_t pixelStride, int32_t channelCount) {
  if (channelCount == 3)
    border_linear<LinearArith<T>, 3>(pSrc, pDst, srcStep, dstStep, srcWidth, srcHeight, dstWidth,
                                     dstHeight, rowOffsets, columnIndices, rowWeights,
                                     columnWeights, topOutside, bottomOutside, leftOutside,
                                     rightOutside, pixelStride);
  else
    border_linear<LinearArith<T>, 4>(pSrc, pDst, srcStep, dstStep, srcWidth, srcHeight, dstWidth,
                                     dstHeight, rowOffsets, columnIndices, rowWeights,
                                     columnWeights, topOutside, bottomOutside, leftOutside,
                                     rightOutside, 4);
}

}  // namespace

#define KRESIZE_BORDER_CN(name, T, RowW, ColW)                                                 \
  void name(const T* pSrc, T* pDst, int32_t srcStep, int32_t dstStep, int32_t srcWidth,        \
            int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets, \
            const int32_t* columnIndices, const RowW* rowWeights, const ColW* columnWeights,   \
            int32_t topOutside, int32_t bottomOutside, int32_t leftOutside,                    \
            int32_t rightOutside, int32_t pixelStride, int32_t channelCount) {                 \
    border_linear_cn<T>(pSrc, pDst, srcStep, dstStep, srcWidth, srcHeight, dstWidth,           \
                        dstHeight, rowOffsets, columnIndices, rowWeights, columnWeights,       \
                        topOutside, bottomOutside, leftOutside, rightOutside, pixelStride,      \
                        channelCount);                                                         \
  }
#define KRESIZE_BORDER_C1(name, T, RowW, ColW)                                                 \
  void name(const T* pSrc, T* pDst, int32_t srcStep, int32_t dstStep, int32_t srcWidth,        \
            int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets, \
            const int32_t* columnIndices, const RowW* rowWeights, const ColW* columnWeights,   \
            int32_t topOutside, int32_t bottomOutside, int32_t leftOutside,                    \
            int32_t rightOutside) {                                                            \
    border_linear<LinearArith<T>, 1>(pSrc, pDst, srcStep, dstStep, srcWidth, srcHeight,        \
                                     dstWidth, dstHeight, rowOffsets, columnIndices,           \
                                     rowWeights, columnWeights, topOutside, bottomOutside,     \
                                     leftOutside, rightOutside, 1);                            \
  }

KRESIZE_BORDER_CN(resize_border_linear_8u_cn, uint8_t, uint16_t, Q14Pair)
KRESIZE_BORDER_C1(resize_border_linear_8u_c1, uint8_t, uint16_t, Q14Pair)
KRESIZE_BORDER_CN(resize_border_linear_16u_cn, uint16_t, float, float)
KRESIZE_BORDER_C1(resize_border_linear_16u_c1, uint16_t, float, float)
KRESIZE_BORDER_CN(resize_border_linear_16s_cn, int16_t, float, float)
KRESIZE_BORDER_C1(resize_border_linear_16s_c1, int16_t, float, float)
KRESIZE_BORDER_CN(resize_border_linear_32f_cn, float, float, float)
KRESIZE_BORDER_C1(resize_border_linear_32f_c1, float, float, float)
#undef KRESIZE_BORDER_CN
#undef KRESIZE_BORDER_C1

}  // namespace kresize
