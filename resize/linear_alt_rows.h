// Row passes of the linear kernels that the engine never selects: the
// alternative set (kernel_table slots 15-22) and the 64-bit float set
// (slots 31 and 32). The kernels are the row driver of linear_driver.h over
// these passes; all of them are the scalar templates of linear_rows.h.
//
// Alternative 8u: the arithmetic of the live 8-bit passes (Q14, work values
// x 64). Alternative 16u / 16s: Q14 weights as for 8u, rounded once per pass,
// 16-bit work values (LinearQ14Once). Alternative 32f: the live horizontal
// passes and A x (1 - f) + B x f vertically. 64f: a + (b - a) x f in double
// precision, fractions as doubles, steps and indices in 8-byte elements.
#pragma once

#include <cstdint>

#include "resize/linear_alt_arith.h"

namespace kresize {

// Fixed-point alternative passes; vertical passes take the row weight
// widened to int32.
#define KRESIZE_ALT_Q14_PASSES(sfx, T, W)                                                     \
  void resize_linear_alt_hpass_##sfx##_c4(const T* srcRow, int32_t width,                     \
                                          const int32_t* columnIndices,                       \
                                          const Q14Pair* columnWeights, W* out);              \
  void resize_linear_alt_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride, \
                                          const int32_t* columnIndices,                       \
                                          const Q14Pair* columnWeights, W* out);              \
  void resize_linear_alt_hpass_##sfx##_c1(const T* srcRow, int32_t width,                     \
                                          const int32_t* columnIndices,                       \
                                          const Q14Pair* columnWeights, W* out);              \
  void resize_linear_alt_vpass_##sfx(T* dst, int32_t count, int32_t weight, const W* a,       \
                                     const W* b);                                             \
  void resize_linear_alt_vpass_##sfx##_ac4(T* dst, int32_t pixels, int32_t weight, const W* a, \
                                           const W* b);
KRESIZE_ALT_Q14_PASSES(8u, uint8_t, int16_t)
KRESIZE_ALT_Q14_PASSES(16u, uint16_t, uint16_t)
KRESIZE_ALT_Q14_PASSES(16s, int16_t, int16_t)
#undef KRESIZE_ALT_Q14_PASSES

// Alternative 32f (its c4 and c3 horizontal passes are the live ones).
void resize_linear_alt_hpass_32f_c1(const float* srcRow, int32_t width,
                                    const int32_t* columnIndices, const float* columnFractions,
                                    float* out);
void resize_linear_alt_vpass_32f(float* dst, int32_t count, float fraction, const float* a,
                                 const float* b);
void resize_linear_alt_vpass_32f_ac4(float* dst, int32_t pixels, float fraction, const float* a,
                                     const float* b);

// 64-bit floats.
void resize_linear_hpass_64f_c4(const double* srcRow, int32_t width, const int32_t* columnIndices,
                                const double* columnFractions, double* out);
void resize_linear_hpass_64f_c3(const double* srcRow, int32_t width, int32_t pixelStride,
                                const int32_t* columnIndices, const double* columnFractions,
                                double* out);
void resize_linear_hpass_64f_c1(const double* srcRow, int32_t width, const int32_t* columnIndices,
                                const double* columnFractions, double* out);
void resize_linear_vpass_64f(double* dst, int32_t count, double fraction, const double* a,
                             const double* b);
void resize_linear_vpass_64f_ac4(double* dst, int32_t pixels, double fraction, const double* a,
                                 const double* b);

}  // namespace kresize
