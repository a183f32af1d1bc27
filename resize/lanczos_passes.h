// Row passes of the Lanczos interior kernels.
//
// A kernel resamples each source row it needs into a work row (horizontal
// pass: six taps per destination column) and combines six work rows into a
// destination row (vertical pass: six taps per element). Work values are
// float, or double in the 64-bit float kernels (W below).
//
// The scalar templates are the reference of every type and layout. The
// four-channel horizontal pass and the plain vertical pass of the four
// 32-bit-work types also have SSE2 forms (lanczos_passes_sse2.cpp) that give
// the same bits; the named functions of those two passes are the SSE2 forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resize/rounding.h"

namespace kresize {

// Six weighted taps of one channel, added in pairs: ((p0 + p1) + (p2 + p3)) +
// (p4 + p5). Every layout uses this order, so a one-channel work value equals
// channel 0 of the interleaved one.
template <class W, class T>
inline W lanczos_taps(const W* w, const T* s, ptrdiff_t tap) {
  const W p0 = w[0] * W(s[-2 * tap]), p1 = w[1] * W(s[-tap]), p2 = w[2] * W(s[0]);
  const W p3 = w[3] * W(s[tap]), p4 = w[4] * W(s[2 * tap]), p5 = w[5] * W(s[3 * tap]);
  return ((p0 + p1) + (p2 + p3)) + (p4 + p5);
}

// Vertical sum of element e: (((((0 + u0 a0) + u1 a1) + u2 a2) + u3 a3) + u4 a4) + u5 a5.
template <class W>
inline W lanczos_vsum(const W* u, const W* const* rows, ptrdiff_t e) {
  W v = W(0) + u[0] * rows[0][e];
  v = v + u[1] * rows[1][e];
  v = v + u[2] * rows[2][e];
  v = v + u[3] * rows[3][e];
  v = v + u[4] * rows[4][e];
  return v + u[5] * rows[5][e];
}

// Horizontal pass. Ch 4: pixels of four elements; Ch 3: three channels at
// pixelStride 3 or 4 (the fourth element is not read); Ch 1: one element per
// pixel. columnIndices[j] is the first element of tap pixel c (c x stride).
template <class T, class W, int Ch>
void lanczos_hpass_scalar(const T* srcRow, int32_t pixelStride, const int32_t* columnIndices,
                          const W* columnWeights, W* workRow, int32_t count) {
  const ptrdiff_t tap = Ch == 3 ? (pixelStride == 3 ? 3 : 4) : Ch;
  for (int32_t j = 0; j < count; ++j) {
    const T* s = srcRow + columnIndices[j];
    const W* w = columnWeights + 6 * ptrdiff_t(j);
    for (int m = 0; m < Ch; ++m) workRow[ptrdiff_t(j) * Ch + m] = lanczos_taps(w, s + m, tap);
  }
}

// Vertical pass over count elements; Round turns the sum into an element.
template <class T, class W, class Round>
void lanczos_vpass_scalar(T* dstRow, int32_t count, const W* rowWeights,
                          const W* const* workRows) {
  for (int32_t e = 0; e < count; ++e) dstRow[e] = Round::apply(lanczos_vsum(rowWeights, workRows, e));
}

// Vertical pass into elements 0-2 of four-element pixels; element 3 is
// neither read nor written.
template <class T, class W, class Round>
void lanczos_vpass_ac4_scalar(T* dstRow, int32_t width, const W* rowWeights,
                              const W* const* workRows) {
  for (int32_t p = 0; p < width; ++p)
    for (int m = 0; m < 3; ++m)
      dstRow[4 * ptrdiff_t(p) + m] = Round::apply(lanczos_vsum(rowWeights, workRows, 3 * ptrdiff_t(p) + m));
}

// ---- named passes ---------------------------------------------------------------
// Horizontal: (source row, [pixelStride,] columnIndices, columnWeights, work
// row, count). The four-channel passes store aligned groups of four floats:
// work rows start on 16-byte boundaries.
// Vertical: (destination row, count (elements) or width (pixels, _ac4), the
// six row weights, work rows of source rows n-2 ... n+3).
#define KRESIZE_LANCZOS_PASSES(sfx, T, W)                                                      \
  void resize_lanczos_hpass_##sfx##_c4(const T* srcRow, const int32_t* columnIndices,          \
                                       const W* columnWeights, W* workRow, int32_t count);     \
  void resize_lanczos_hpass_##sfx##_c3(const T* srcRow, int32_t pixelStride,                   \
                                       const int32_t* columnIndices, const W* columnWeights,   \
                                       W* workRow, int32_t count);                             \
  void resize_lanczos_hpass_##sfx##_c1(const T* srcRow, const int32_t* columnIndices,          \
                                       const W* columnWeights, W* workRow, int32_t count);     \
  void resize_lanczos_vpass_##sfx(T* dstRow, int32_t count, const W* rowWeights,               \
                                  const W* workRow0, const W* workRow1, const W* workRow2,     \
                                  const W* workRow3, const W* workRow4, const W* workRow5);    \
  void resize_lanczos_vpass_##sfx##_ac4(T* dstRow, int32_t width, const W* rowWeights,         \
                                        const W* workRow0, const W* workRow1,                  \
                                        const W* workRow2, const W* workRow3,                  \
                                        const W* workRow4, const W* workRow5);
KRESIZE_LANCZOS_PASSES(8u, uint8_t, float)
KRESIZE_LANCZOS_PASSES(16u, uint16_t, float)
KRESIZE_LANCZOS_PASSES(16s, int16_t, float)
KRESIZE_LANCZOS_PASSES(32f, float, float)
KRESIZE_LANCZOS_PASSES(64f, double, double)
#undef KRESIZE_LANCZOS_PASSES

// How the vertical pass of each element type rounds: single precision with
// 0.5 + 2^-23 for the integer types, nothing for floats.
template <class T>
struct LanczosInteriorRound {
  using type = RoundSingle<T>;
};
template <>
struct LanczosInteriorRound<double> {
  using type = RoundNone<double>;
};

}  // namespace kresize
