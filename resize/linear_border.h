// Border engines of the linear family: the destination pixels whose taps
// reach outside the source picture, computed with clamped taps. The interior
// is left to the row kernels.
#pragma once

#include <cstdint>

#include "resize/linear_arith.h"

namespace kresize {

#define KRESIZE_LINEAR_BORDER_ARGS(T, RowW, ColW)                                           \
  const T *pSrc, T *pDst, int32_t srcStep, int32_t dstStep, int32_t srcWidth,               \
      int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, const int32_t *rowOffsets,    \
      const int32_t *columnIndices, const RowW *rowWeights, const ColW *columnWeights,      \
      int32_t topOutside, int32_t bottomOutside, int32_t leftOutside, int32_t rightOutside

// 8u: Q14 row weights and (0x4000 - w, w) column pairs.
void resize_border_linear_8u_cn(KRESIZE_LINEAR_BORDER_ARGS(uint8_t, uint16_t, Q14Pair),
                                int32_t pixelStride, int32_t channelCount);
void resize_border_linear_8u_c1(KRESIZE_LINEAR_BORDER_ARGS(uint8_t, uint16_t, Q14Pair));
// Other types: float fractions.
void resize_border_linear_16u_cn(KRESIZE_LINEAR_BORDER_ARGS(uint16_t, float, float),
                                 int32_t pixelStride, int32_t channelCount);
void resize_border_linear_16u_c1(KRESIZE_LINEAR_BORDER_ARGS(uint16_t, float, float));
void resize_border_linear_16s_cn(KRESIZE_LINEAR_BORDER_ARGS(int16_t, float, float),
                                 int32_t pixelStride, int32_t channelCount);
void resize_border_linear_16s_c1(KRESIZE_LINEAR_BORDER_ARGS(int16_t, float, float));
void resize_border_linear_32f_cn(KRESIZE_LINEAR_BORDER_ARGS(float, float, float),
                                 int32_t pixelStride, int32_t channelCount);
void resize_border_linear_32f_c1(KRESIZE_LINEAR_BORDER_ARGS(float, float, float));

#undef KRESIZE_LINEAR_BORDER_ARGS

}  // namespace kresize
