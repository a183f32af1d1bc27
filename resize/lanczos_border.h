// Border engines of the Lanczos family: the destination pixels of the window
// whose 6 x 6 taps reach outside the source picture (the top and bottom
// bands, and the left and right bands of the rows between), with each tap
// clamped to the nearest edge sample. The interior is the row kernels' work.
#pragma once

#include <cstdint>

#include "resize/border_args.h"

namespace kresize {

// Six float weights per row and column. The edge counts' layers: 0 =
// positions < 0 (>= size - 1; outside), 1 = < 1 (>= size - 2; border),
// 2 = < 2 (>= size - 3; lanczos); each side's layers are cumulative.
// Interleaved: channelCount 4 at pixelStride 4, or 3 at pixelStride 3 or 4.
void resize_border_lanczos_8u_cn(const BorderArgs<uint8_t>& a, int32_t pixelStride,
                                 int32_t channelCount);
void resize_border_lanczos_16u_cn(const BorderArgs<uint16_t>& a, int32_t pixelStride,
                                  int32_t channelCount);
void resize_border_lanczos_16s_cn(const BorderArgs<int16_t>& a, int32_t pixelStride,
                                  int32_t channelCount);
void resize_border_lanczos_32f_cn(const BorderArgs<float>& a, int32_t pixelStride,
                                  int32_t channelCount);
// One channel or one plane: plain column indices. Same numbers as channel 0
// of the interleaved members.
void resize_border_lanczos_8u_c1(const BorderArgs<uint8_t>& a);
void resize_border_lanczos_16u_c1(const BorderArgs<uint16_t>& a);
void resize_border_lanczos_16s_c1(const BorderArgs<int16_t>& a);
void resize_border_lanczos_32f_c1(const BorderArgs<float>& a);

}  // namespace kresize
