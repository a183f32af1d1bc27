// Border engines of the cubic family: the frame of destination pixels whose
// sixteen taps reach outside the source, computed in single precision with
// taps clamped to the picture and rounded with RoundScalar. The same for all
// four cubic kinds; only the weights differ.
#pragma once

#include <cstdint>

namespace kresize {

#define KRESIZE_CUBIC_BORDER_ARGS(T)                                                         \
  const T *pSrc, T *pDst, int32_t srcStep, int32_t dstStep, int32_t srcWidth,              \
      int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, const int32_t *rowOffsets,   \
      const int32_t *columnIndices, const float *rowWeights, const float *columnWeights,   \
      int32_t topOutside, int32_t bottomOutside, int32_t leftOutside, int32_t rightOutside, \
      int32_t topBorder, int32_t bottomBorder, int32_t leftBorder, int32_t rightBorder

void resize_border_cubic_8u_cn(KRESIZE_CUBIC_BORDER_ARGS(uint8_t), int32_t pixelStride,
                               int32_t channelCount);
void resize_border_cubic_16u_cn(KRESIZE_CUBIC_BORDER_ARGS(uint16_t), int32_t pixelStride,
                                int32_t channelCount);
void resize_border_cubic_16s_cn(KRESIZE_CUBIC_BORDER_ARGS(int16_t), int32_t pixelStride,
                                int32_t channelCount);
void resize_border_cubic_32f_cn(KRESIZE_CUBIC_BORDER_ARGS(float), int32_t pixelStride,
                                int32_t channelCount);
void resize_border_cubic_8u_c1(KRESIZE_CUBIC_BORDER_ARGS(uint8_t));
void resize_border_cubic_16u_c1(KRESIZE_CUBIC_BORDER_ARGS(uint16_t));
void resize_border_cubic_16s_c1(KRESIZE_CUBIC_BORDER_ARGS(int16_t));
void resize_border_cubic_32f_c1(KRESIZE_CUBIC_BORDER_ARGS(float));

#undef KRESIZE_CUBIC_BORDER_ARGS

}  // namespace kresize
