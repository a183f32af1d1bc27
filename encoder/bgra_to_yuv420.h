// BGRA to 8-bit 4:2:0 YUV (BT.601 or BT.709, limited range) at the same size, in one
// pass over the picture. It stands in for the general scaler when nothing is
// scaled: luma per pixel; chroma from horizontal pixel pairs filtered
// vertically with the (1 3 3 1)/8 taps of a bilinear halving, so the result
// keeps within one step of libswscale's bilinear conversion with the same matrix
// (saturated colours changing from pixel to pixel: a few steps).
#pragma once

#include <cstdint>

namespace velto {

enum class YuvMatrix { bt601, bt709 };

// Width and height must be even and positive; `bgra` holds height rows of
// width * 4 bytes. Uses AVX2 where the processor has it.
void bgra_to_yuv420(const uint8_t* bgra, int width, int height, uint8_t* const planes[3], const int steps[3],
                    YuvMatrix matrix);

// The same conversion in plain loops only (the form on processors without
// AVX2); the output is the same bit for bit.
void bgra_to_yuv420_portable(const uint8_t* bgra, int width, int height, uint8_t* const planes[3],
                             const int steps[3], YuvMatrix matrix);

}  // namespace velto
