// Border engines of the cubic family: the frame of destination pixels whose
// sixteen taps reach outside the source, computed in single precision with
// taps clamped to the picture and rounded with RoundScalar. The same for all
// four cubic kinds; only the weights differ.
#pragma once

#include <cstdint>

#include "resize/border_args.h"

namespace kresize {

// Four float weights per row and column. Interleaved: channelCount 4 at
// pixelStride 4, or 3 at pixelStride 3 or 4.
void resize_border_cubic_8u_cn(const BorderArgs<uint8_t>& a, int32_t pixelStride,
                               int32_t channelCount);
void resize_border_cubic_16u_cn(const BorderArgs<uint16_t>& a, int32_t pixelStride,
                                int32_t channelCount);
void resize_border_cubic_16s_cn(const BorderArgs<int16_t>& a, int32_t pixelStride,
                                int32_t channelCount);
void resize_border_cubic_32f_cn(const BorderArgs<float>& a, int32_t pixelStride,
                                int32_t channelCount);
void resize_border_cubic_8u_c1(const BorderArgs<uint8_t>& a);
void resize_border_cubic_16u_c1(const BorderArgs<uint16_t>& a);
void resize_border_cubic_16s_c1(const BorderArgs<int16_t>& a);
void resize_border_cubic_32f_c1(const BorderArgs<float>& a);

}  // namespace kresize
