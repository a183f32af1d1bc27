// The alternative cubic kernels (slots 33-38): the four-point Lagrange cubic
// evaluated from the fraction itself in Newton's forward-difference form,
// with the same work-row ring as the live kernels. The engine never selects
// these slots; they complete the table.
#include "resize/cubic_rows.h"
#include "resize/kernel_table.h"

namespace kresize {
namespace {

// p0..p3 at index - 1 .. index + 2, fraction t. Groups of four use the
// constant 0.3333333; the values left over divide by 3.
inline float newton_lagrange(float p0, float p1, float p2, float p3, float t, bool leftover) {
  // First, second and third forward differences starting at p0. For the cubes 1, 8, 27, 64 they
  // are 7, 12 and 6.
  const float d1 = p1 - p0;
  const float d2 = (p2 - p1) - d1;
  const float d3 = ((p3 - 2.0f * p2) + p1) - d2;
  // Measured from p0 the position is t + 1, so the factors are (t + 1), (t + 1)t / 2 and (t +
  // 1)t(t - 1) / 6. For those cubes at t = 0.5 the sum is 1 + 10.5 + 4.5 - 0.375 = 15.625, which
  // is 2.5 cubed. t = 0 gives p1 and t = 1 gives p2.
  const float half = (t * (t + 1.0f)) * 0.5f;
  // The two forms can differ in the last bits, so the leftover flag has to follow the grouping of
  // the calling pass exactly.
  const float third = leftover ? (half * (t - 1.0f)) / 3.0f : (half * (t - 1.0f)) * 0.3333333f;
  return ((p0 + (t + 1.0f) * d1) + half * d2) + third * d3;
}

// Resamples one source row into width * Ch packed floats, three per pixel even when the source
// pixels are four elements apart. Taps are not clamped: each column needs one pixel before its
// index and two after it inside the source.
template <class T, int Ch>
void alt_hpass(const T* srcRow, int32_t width, int32_t pixelStride, const int32_t* columnIndices,
               const float* columnFractions, float* out) {
  // Distance in elements between neighbouring pixels of the same channel; only the three-channel
  // form can have it differ from Ch.
  const ptrdiff_t tap = Ch == 3 ? pixelStride : Ch;
  // Width 10 gives 8, so columns 8 and 9 use the division form.
  const int32_t grouped = width - width % 4;
  for (int32_t i = 0; i < width; ++i) {
    // The indices count elements, not pixels, so they are added without a channel factor.
    const T* p = srcRow + columnIndices[i];
    // Four-channel columns always use the constant, whatever their position.
    const bool leftover = Ch != 4 && i >= grouped;
    for (int e = 0; e < Ch; ++e)
      out[ptrdiff_t(i) * Ch + e] =
          newton_lagrange(float(p[e - tap]), float(p[e]), float(p[e + tap]),
                          float(p[e + 2 * tap]), columnFractions[i], leftover);
  }
}

// Blends four work rows, a to d from the first tap to the last, with one fraction for the whole
// row, then rounds into the destination. Here the groups of four count elements, not pixels: 5
// pixels of 3 channels are 15 elements, of which the last 3 divide.
template <class T>
void alt_vpass(T* dst, int32_t count, float t, const float* a, const float* b, const float* c,
               const float* d) {
  const int32_t grouped = count - count % 4;
  for (int32_t i = 0; i < count; ++i)
    dst[i] = RoundSingle<T>::apply(newton_lagrange(a[i], b[i], c[i], d[i], t, i >= grouped));
}

// Takes packed three-channel work rows but writes pixels of four elements, leaving the fourth as
// it was. It uses the constant for every pixel, with no leftover case.
template <class T>
void alt_vpass_ac4(T* dst, int32_t pixels, float t, const float* a, const float* b,
                   const float* c, const float* d) {
  for (int32_t p = 0; p < pixels; ++p)
    for (int e = 0; e < 3; ++e) {
      // The two strides differ: pixel 2, channel 1 reads element 7 and writes element 9.
      const ptrdiff_t i = 3 * ptrdiff_t(p) + e;
      dst[4 * ptrdiff_t(p) + e] = RoundSingle<T>::apply(newton_lagrange(a[i], b[i], c[i], d[i], t, false));
    }
}

// Hands cubic_ring two callbacks, one that fills a work row from a source row and one that turns
// four work rows into a destination row. Each of the four work buffers must hold width * Ch
// floats, and both steps count elements of T.
template <class T, int Ch>
void row_cubic_alt(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,
                   int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,
                   const float* rowFractions, const float* columnFractions, void* const work[4],
                   int32_t pixelStride) {
  const T* src = static_cast<const T*>(pSrc);
  T* dst = static_cast<T*>(pDst);
  // False only for three channels in four-element pixels, where a straight run over width * Ch
  // elements would overwrite the fourth element.
  const bool plain = Ch != 3 || pixelStride == 3;
  // offset is relative to src and in elements, so a negative one reaches rows before it.
  auto resample = [&](ptrdiff_t offset, void* out) {
    alt_hpass<T, Ch>(src + offset, width, pixelStride, columnIndices, columnFractions,
                     static_cast<float*>(out));
  };
  // rows must arrive in tap order, since they serve directly as p0 to p3; swapping two would
  // change the differences.
  auto vertical = [&](int32_t j, void* const rows[4]) {
    T* out = dst + ptrdiff_t(j) * dstStep;
    const float* r[4] = {static_cast<const float*>(rows[0]), static_cast<const float*>(rows[1]),
                         static_cast<const float*>(rows[2]), static_cast<const float*>(rows[3])};
    if (plain)
      alt_vpass<T>(out, width * Ch, rowFractions[j], r[0], r[1], r[2], r[3]);
    else
      alt_vpass_ac4<T>(out, width, rowFractions[j], r[0], r[1], r[2], r[3]);
  };
  cubic_ring(rowOffsets, srcStep, height, work, resample, vertical);
}

}  // namespace

// The row functions share the signature of the weighted cubic kernels, but here rowWeights and
// columnWeights hold one fraction per row or column, not four weights. In the _cn form a
// channelCount other than 3 runs as four channels, and pixelStride matters only for three.
#define KRESIZE_CUBIC_ALT(sfx, T)                                                              \
  void resize_cubic_alt_hpass_##sfx##_c4(const T* srcRow, int32_t width,                       \
                                         const int32_t* columnIndices,                         \
                                         const float* columnFractions, float* out) {           \
    alt_hpass<T, 4>(srcRow, width, 4, columnIndices, columnFractions, out);                    \
  }                                                                                            \
  void resize_cubic_alt_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride,  \
                                         const int32_t* columnIndices,                         \
                                         const float* columnFractions, float* out) {           \
    alt_hpass<T, 3>(srcRow, width, pixelStride, columnIndices, columnFractions, out);          \
  }                                                                                            \
  void resize_cubic_alt_hpass_##sfx##_c1(const T* srcRow, int32_t width,                       \
                                         const int32_t* columnIndices,                         \
                                         const float* columnFractions, float* out) {           \
    alt_hpass<T, 1>(srcRow, width, 1, columnIndices, columnFractions, out);                    \
  }                                                                                            \
  void resize_cubic_alt_vpass_##sfx(T* dst, int32_t count, float fraction, const float* a,     \
                                    const float* b, const float* c, const float* d) {          \
    alt_vpass<T>(dst, count, fraction, a, b, c, d);                                            \
  }                                                                                            \
  void resize_cubic_alt_vpass_##sfx##_ac4(T* dst, int32_t pixels, float fraction,              \
                                          const float* a, const float* b, const float* c,      \
                                          const float* d) {                                    \
    alt_vpass_ac4<T>(dst, pixels, fraction, a, b, c, d);                                       \
  }                                                                                            \
  void resize_row_cubic_alt_##sfx##_cn(KRESIZE_CUBIC_KERNEL_ARGS) {                            \
    void* const work[4] = {work1, work2, work3, work4};                                        \
    if (channelCount == 3)                                                                     \
      row_cubic_alt<T, 3>(pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,             \
                          columnIndices, rowWeights, columnWeights, work, pixelStride);        \
    else                                                                                       \
      row_cubic_alt<T, 4>(pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,             \
                          columnIndices, rowWeights, columnWeights, work, 4);                  \
  }                                                                                            \
  void resize_row_cubic_alt_##sfx##_c1(KRESIZE_CUBIC_KERNEL_ARGS) {                            \
    void* const work[4] = {work1, work2, work3, work4};                                        \
    row_cubic_alt<T, 1>(pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,               \
                        columnIndices, rowWeights, columnWeights, work, 1);                    \
  }
// Each use defines seven functions: three horizontal passes, two vertical passes and two
// whole-window kernels. A new element type also needs a RoundSingle form for its results.
KRESIZE_CUBIC_ALT(8u, uint8_t)
KRESIZE_CUBIC_ALT(16u, uint16_t)
KRESIZE_CUBIC_ALT(32f, float)
#undef KRESIZE_CUBIC_ALT

}  // namespace kresize
