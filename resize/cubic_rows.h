// Row passes and the work-row ring of the cubic interior kernels.
//
// A kernel resamples each needed source row once into a float work row
// (horizontal pass) and combines four work rows into each destination row
// (vertical pass). The scalar templates below are the reference form of
// every pass; the SSE2 forms of the 8-bit four-channel horizontal pass and
// the 8-bit vertical pass must give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resize/rounding.h"

namespace kresize {

// Horizontal pass, W float (or double for the 64-bit set). Ch 4: taps 4
// elements apart; Ch 3: three channels, taps pixelStride apart, packed three
// per work pixel; Ch 1: taps 1 apart, columns in groups of four summed
// (-1, 0) + (+1, +2) and the last width mod 4 columns (-1, +1) + (0, +2).
template <class T, class W, int Ch>
void cubic_hpass_scalar(const T* srcRow, int32_t width, int32_t pixelStride,
                        const int32_t* columnIndices, const W* columnWeights, W* out) {
  if constexpr (Ch == 1) {
    const int32_t grouped = width - width % 4;
    for (int32_t i = 0; i < width; ++i) {
      const T* p = srcRow + columnIndices[i];
      const W* cw = columnWeights + 4 * ptrdiff_t(i);
      const W em = W(p[-1]), e0 = W(p[0]), e1 = W(p[1]), e2 = W(p[2]);
      out[i] = i < grouped ? (em * cw[0] + e0 * cw[1]) + (e1 * cw[2] + e2 * cw[3])
                           : (em * cw[0] + e1 * cw[2]) + (e0 * cw[1] + e2 * cw[3]);
    }
  } else {
    const ptrdiff_t tap = Ch == 3 ? pixelStride : 4;
    for (int32_t i = 0; i < width; ++i) {
      const T* p = srcRow + columnIndices[i];
      const W* cw = columnWeights + 4 * ptrdiff_t(i);
      for (int e = 0; e < Ch; ++e)
        out[ptrdiff_t(i) * Ch + e] = (W(p[e - tap]) * cw[0] + W(p[e + 2 * tap]) * cw[3]) +
                                     (W(p[e]) * cw[1] + W(p[e + tap]) * cw[2]);
    }
  }
}

template <class W>
inline W cubic_vertical_sum(const W* rw, W a, W b, W c, W d) {
  return (a * rw[0] + b * rw[1]) + (c * rw[2] + d * rw[3]);
}

// Vertical pass over count consecutive elements; rows a..d are the work rows
// of the source rows index - 1 .. index + 2.
template <class T, class W, class Round>
void cubic_vpass_scalar(T* dst, int32_t count, const W* rowWeight, const W* a, const W* b,
                        const W* c, const W* d) {
  for (int32_t i = 0; i < count; ++i)
    dst[i] = Round::apply(cubic_vertical_sum(rowWeight, a[i], b[i], c[i], d[i]));
}

// Vertical pass over four-element pixels from three packed work values each;
// element 3 keeps its value.
template <class T, class W, class Round>
void cubic_vpass_ac4_scalar(T* dst, int32_t pixels, const W* rowWeight, const W* a, const W* b,
                            const W* c, const W* d) {
  for (int32_t p = 0; p < pixels; ++p)
    for (int e = 0; e < 3; ++e) {
      const ptrdiff_t i = 3 * ptrdiff_t(p) + e;
      dst[4 * ptrdiff_t(p) + e] = Round::apply(cubic_vertical_sum(rowWeight, a[i], b[i], c[i], d[i]));
    }
}

// Rounding of each element type of the live passes (doubles pass unchanged).
template <class T>
struct CubicRound {
  static T apply(float v) { return RoundNearestEven<T>::apply(v); }
};
template <>
struct CubicRound<double> {
  static double apply(double v) { return v; }
};

// The ring of four work rows shared by every cubic kernel. rows[0..3] hold
// the source rows index - 1 .. index + 2 of the current destination row;
// only rows that entered that window since the previous destination row are
// resampled. resample(offset, work) fills a work row; vertical(j, rows)
// writes destination row j.
template <class Resample, class Vertical>
void cubic_ring(const int32_t* rowOffsets, int32_t srcStep, int32_t height, void* const work[4],
                Resample&& resample, Vertical&& vertical) {
  const ptrdiff_t step = srcStep;
  const bool down = srcStep >= 1;
  void* rows[4] = {work[0], work[1], work[2], work[3]};
  // Rows 1-3 hold r0 - 1 .. r0 + 1, as if the previous destination row sat
  // one source row higher; rows[0] is the spare.
  const ptrdiff_t first = rowOffsets[0];
  resample(first - step, rows[1]);
  resample(first, rows[2]);
  resample(first + step, rows[3]);
  ptrdiff_t last = down ? first - 1 : first + 1;
  auto reached = [&](ptrdiff_t o, ptrdiff_t v) { return down ? o >= v : o <= v; };
  for (int32_t j = 0; j < height; ++j) {
    const ptrdiff_t o = rowOffsets[j];
    if (down ? o > last : o < last) {
      int k = 1;
      while (k < 4 && reached(o, last + (k + 1) * step)) ++k;
      void* moved[4];
      for (int m = 0; m < 4; ++m) moved[m] = rows[(m + k) % 4];
      for (int m = 0; m < 4; ++m) rows[m] = moved[m];
      for (int m = 4 - k; m < 4; ++m) resample(o + (m - 1) * step, rows[m]);
      last = o;
    }
    vertical(j, rows);
  }
}

// ---- named passes -----------------------------------------------------------------
#define KRESIZE_CUBIC_PASSES(sfx, T, W)                                                        \
  void resize_cubic_hpass_##sfx##_c4(const T* srcRow, int32_t width,                           \
                                     const int32_t* columnIndices, const W* columnWeights,     \
                                     W* out);                                                  \
  void resize_cubic_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride,      \
                                     const int32_t* columnIndices, const W* columnWeights,     \
                                     W* out);                                                  \
  void resize_cubic_hpass_##sfx##_c1(const T* srcRow, int32_t width,                           \
                                     const int32_t* columnIndices, const W* columnWeights,     \
                                     W* out);                                                  \
  void resize_cubic_vpass_##sfx(T* dst, int32_t count, const W* rowWeight, const W* a,         \
                                const W* b, const W* c, const W* d);                           \
  void resize_cubic_vpass_##sfx##_ac4(T* dst, int32_t pixels, const W* rowWeight, const W* a,  \
                                      const W* b, const W* c, const W* d);
// 8u: the c4 horizontal pass and the plain vertical pass are the SSE2 forms.
KRESIZE_CUBIC_PASSES(8u, uint8_t, float)
KRESIZE_CUBIC_PASSES(16u, uint16_t, float)
KRESIZE_CUBIC_PASSES(16s, int16_t, float)
KRESIZE_CUBIC_PASSES(32f, float, float)
// 64-bit set: weight entries of four doubles.
KRESIZE_CUBIC_PASSES(64f, double, double)
#undef KRESIZE_CUBIC_PASSES

// Lagrange passes of the alternative set, from the fraction itself (no 16s).
#define KRESIZE_CUBIC_ALT_PASSES(sfx, T)                                                       \
  void resize_cubic_alt_hpass_##sfx##_c4(const T* srcRow, int32_t width,                       \
                                         const int32_t* columnIndices,                         \
                                         const float* columnFractions, float* out);            \
  void resize_cubic_alt_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride,  \
                                         const int32_t* columnIndices,                         \
                                         const float* columnFractions, float* out);            \
  void resize_cubic_alt_hpass_##sfx##_c1(const T* srcRow, int32_t width,                       \
                                         const int32_t* columnIndices,                         \
                                         const float* columnFractions, float* out);            \
  void resize_cubic_alt_vpass_##sfx(T* dst, int32_t count, float fraction, const float* a,     \
                                    const float* b, const float* c, const float* d);           \
  void resize_cubic_alt_vpass_##sfx##_ac4(T* dst, int32_t pixels, float fraction,              \
                                          const float* a, const float* b, const float* c,      \
                                          const float* d);
KRESIZE_CUBIC_ALT_PASSES(8u, uint8_t)
KRESIZE_CUBIC_ALT_PASSES(16u, uint16_t)
KRESIZE_CUBIC_ALT_PASSES(32f, float)
#undef KRESIZE_CUBIC_ALT_PASSES

}  // namespace kresize
