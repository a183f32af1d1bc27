// Border engines of the linear family: the destination pixels whose taps
// reach outside the source picture, computed with clamped taps. The interior
// is left to the row kernels.
#pragma once

#include <cstdint>

#include "resize/border_args.h"
#include "resize/linear_arith.h"

namespace kresize {

// 8u: Q14 row weights and (0x4000 - w, w) column pairs; the other types
// float fractions. Interleaved: channelCount 4 at pixelStride 4, or 3 at
// pixelStride 3 or 4.
using LinearBorder8u = BorderArgs<uint8_t, uint16_t, Q14Pair>;
void resize_border_linear_8u_cn(const LinearBorder8u& a, int32_t pixelStride,
                                int32_t channelCount);
void resize_border_linear_8u_c1(const LinearBorder8u& a);
void resize_border_linear_16u_cn(const BorderArgs<uint16_t>& a, int32_t pixelStride,
                                 int32_t channelCount);
void resize_border_linear_16u_c1(const BorderArgs<uint16_t>& a);
void resize_border_linear_16s_cn(const BorderArgs<int16_t>& a, int32_t pixelStride,
                                 int32_t channelCount);
void resize_border_linear_16s_c1(const BorderArgs<int16_t>& a);
void resize_border_linear_32f_cn(const BorderArgs<float>& a, int32_t pixelStride,
                                 int32_t channelCount);
void resize_border_linear_32f_c1(const BorderArgs<float>& a);

}  // namespace kresize
