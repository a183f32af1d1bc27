// Border engines of the Lanczos family: the destination pixels of the window
// whose 6 x 6 taps reach outside the source picture (the top and bottom
// bands, and the left and right bands of the rows between), with each tap
// clamped to the nearest edge sample. The interior is the row kernels' work.
#pragma once

#include <cstdint>

namespace kresize {

// Counts: layer 0 = positions < 0 (>= size - 1), layer 1 = < 1 (>= size - 2),
// layer 2 = < 2 (>= size - 3); each side's layers are cumulative.
#define KRESIZE_LANCZOS_BORDER_ARGS(T)                                                       \
  const T *pSrc, T *pDst, int32_t srcStep, int32_t dstStep, int32_t srcWidth,                \
      int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, const int32_t *rowOffsets,     \
      const int32_t *columnIndices, const float *columnWeights, const float *rowWeights,     \
      int32_t topCount0, int32_t bottomCount0, int32_t leftCount0, int32_t rightCount0,      \
      int32_t topCount1, int32_t bottomCount1, int32_t leftCount1, int32_t rightCount1,      \
      int32_t topCount2, int32_t bottomCount2, int32_t leftCount2, int32_t rightCount2

// Interleaved: channelCount 4 at pixelStride 4, or 3 at pixelStride 3 or 4.
void resize_border_lanczos_8u_cn(KRESIZE_LANCZOS_BORDER_ARGS(uint8_t), int32_t pixelStride,
                                 int32_t channelCount);
void resize_border_lanczos_16u_cn(KRESIZE_LANCZOS_BORDER_ARGS(uint16_t), int32_t pixelStride,
                                  int32_t channelCount);
void resize_border_lanczos_16s_cn(KRESIZE_LANCZOS_BORDER_ARGS(int16_t), int32_t pixelStride,
                                  int32_t channelCount);
void resize_border_lanczos_32f_cn(KRESIZE_LANCZOS_BORDER_ARGS(float), int32_t pixelStride,
                                  int32_t channelCount);
// One channel or one plane: plain column indices. Same numbers as channel 0
// of the interleaved members.
void resize_border_lanczos_8u_c1(KRESIZE_LANCZOS_BORDER_ARGS(uint8_t));
void resize_border_lanczos_16u_c1(KRESIZE_LANCZOS_BORDER_ARGS(uint16_t));
void resize_border_lanczos_16s_c1(KRESIZE_LANCZOS_BORDER_ARGS(int16_t));
void resize_border_lanczos_32f_c1(KRESIZE_LANCZOS_BORDER_ARGS(float));

#undef KRESIZE_LANCZOS_BORDER_ARGS

}  // namespace kresize
