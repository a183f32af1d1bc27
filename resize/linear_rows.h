// Row passes of the linear interior kernels.
//
// A kernel resamples each needed source row once into a work row (horizontal
// pass) and blends two work rows into each destination row (vertical pass).
// The scalar passes below are the reference form of every type and layout;
// the 8-bit passes that carry the four-channel road also have SSE2 forms that
// must give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resize/cpu_level.h"
#include "resize/linear_arith.h"

namespace kresize {

// Horizontal pass. Ch 4: taps at c and c + 4; Ch 3: three channels, taps at
// c and c + pixelStride (3 or 4); Ch 1: taps at c and c + 1. Work values are
// packed, Ch per column.
template <class Arith, int Ch>
void linear_hpass_scalar(const typename Arith::Elem* srcRow, int32_t width, int32_t pixelStride,
                         const int32_t* columnIndices,
                         const typename Arith::ColumnWeight* columnWeights,
                         typename Arith::Work* out) {
  const int32_t tap = Ch == 3 ? pixelStride : Ch;
  for (int32_t j = 0; j < width; ++j) {
    const auto* left = srcRow + columnIndices[j];
    for (int k = 0; k < Ch; ++k)
      out[ptrdiff_t(j) * Ch + k] = Arith::horizontal(left[k], left[tap + k], columnWeights[j]);
  }
}

// Vertical pass over count elements.
template <class Arith>
void linear_vpass_scalar(typename Arith::Elem* dst, int32_t count,
                         typename Arith::RowWeight weight, const typename Arith::Work* a,
                         const typename Arith::Work* b) {
  for (int32_t i = 0; i < count; ++i) dst[i] = Arith::vertical(a[i], b[i], weight);
}

// Vertical pass over pixels of four elements from three packed work values;
// element 3 keeps its value.
template <class Arith>
void linear_vpass_ac4_scalar(typename Arith::Elem* dst, int32_t pixels,
                             typename Arith::RowWeight weight, const typename Arith::Work* a,
                             const typename Arith::Work* b) {
  for (int32_t p = 0; p < pixels; ++p)
    for (int k = 0; k < 3; ++k) dst[4 * p + k] = Arith::vertical(a[3 * p + k], b[3 * p + k], weight);
}

// The named passes. The 8-bit four-channel horizontal pass and the 8-bit
// vertical pass are the SSE2 forms; every other pass is its scalar template.
// Vertical passes take the row weight widened to int32 (8u) or the fraction.
void resize_linear_hpass_8u_c3(const uint8_t* srcRow, int32_t width, int32_t pixelStride,
                               const int32_t* columnIndices, const Q14Pair* columnWeights,
                               int16_t* out);
void resize_linear_hpass_8u_c1(const uint8_t* srcRow, int32_t width, const int32_t* columnIndices,
                               const Q14Pair* columnWeights, int16_t* out);
void resize_linear_vpass_8u_ac4(uint8_t* dst, int32_t pixels, int32_t weight, const int16_t* a,
                                const int16_t* b);
#define KRESIZE_LINEAR_FLOAT_PASSES(sfx, T)                                                    \
  void resize_linear_hpass_##sfx##_c4(const T* srcRow, int32_t width,                          \
                                      const int32_t* columnIndices,                            \
                                      const float* columnFractions, float* out);               \
  void resize_linear_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride,     \
                                      const int32_t* columnIndices,                            \
                                      const float* columnFractions, float* out);               \
  void resize_linear_hpass_##sfx##_c1(const T* srcRow, int32_t width,                          \
                                      const int32_t* columnIndices,                            \
                                      const float* columnFractions, float* out);               \
  void resize_linear_vpass_##sfx(T* dst, int32_t count, float fraction, const float* a,        \
                                 const float* b);                                              \
  void resize_linear_vpass_##sfx##_ac4(T* dst, int32_t pixels, float fraction, const float* a, \
                                       const float* b);
KRESIZE_LINEAR_FLOAT_PASSES(16u, uint16_t)
KRESIZE_LINEAR_FLOAT_PASSES(16s, int16_t)
KRESIZE_LINEAR_FLOAT_PASSES(32f, float)
#undef KRESIZE_LINEAR_FLOAT_PASSES

// SSE2 forms of the 8-bit passes (work rows 16-byte aligned).
void resize_linear_hpass_8u_c4(const uint8_t* srcRow, int32_t width, const int32_t* columnIndices,
                               const Q14Pair* columnWeights, int16_t* out);
// Both tap rows of a destination row in one sweep over the columns (the same
// values as two calls of resize_linear_hpass_8u_c4).
void resize_linear_hpass_8u_c4_pair(const uint8_t* upperRow, const uint8_t* lowerRow,
                                    int32_t width, const int32_t* columnIndices,
                                    const Q14Pair* columnWeights, int16_t* upper,
                                    int16_t* lower);
void resize_linear_vpass_8u(uint8_t* dst, int32_t count, int32_t weight, const int16_t* a,
                            const int16_t* b);

// AVX2 forms of the same three passes (same bits); only on processors with AVX2.
void resize_linear_hpass_8u_c4_avx2(const uint8_t* srcRow, int32_t width,
                                    const int32_t* columnIndices, const Q14Pair* columnWeights,
                                    int16_t* out);
void resize_linear_hpass_8u_c4_pair_avx2(const uint8_t* upperRow, const uint8_t* lowerRow,
                                         int32_t width, const int32_t* columnIndices,
                                         const Q14Pair* columnWeights, int16_t* upper,
                                         int16_t* lower);
void resize_linear_vpass_8u_avx2(uint8_t* dst, int32_t count, int32_t weight, const int16_t* a,
                                 const int16_t* b);

// The 8-bit passes that have vector forms, one set per processor level.
struct Linear8uForms {
  decltype(&resize_linear_hpass_8u_c4) horizontal;
  decltype(&resize_linear_hpass_8u_c4_pair) horizontalPair;
  decltype(&resize_linear_vpass_8u) vertical;
  bool operator==(const Linear8uForms&) const = default;
};
extern const LevelTable<Linear8uForms> linear_8u_forms;

}  // namespace kresize
