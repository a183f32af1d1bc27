// Fixed block averages for one-channel float pictures whose integer ratios
// are both 2, 4, 8 or 16 and whose window has no edge rows or columns.
#include <algorithm>

#include "resize/super/super.h"
#include "resize/super/super_element.h"

namespace kresize {
namespace {

using super::row_at;

// Unequal ratios: column sums of the block's rows (from the top), then the
// sum of each rx columns from the left, scaled by areaFactor in double.
template <int RX, int RY>
void pow2_unequal(const float* pSrc, float* pDst, int32_t srcStep, int32_t dstStep,
                  int32_t srcSpan, int32_t dstHeight, double areaFactor, void* pBuffer) {
  // One running sum per source column, so pBuffer must hold srcSpan floats; the same storage
  // serves each destination row in turn.
  float* sums = static_cast<float*>(pBuffer);
  // Columns past n * RX are summed but never averaged: a srcSpan of 35 with RX 16 gives n = 2, and
  // columns 32 to 34 are left out.
  const int32_t n = srcSpan / RX;
  for (int32_t i = 0; i < dstHeight; ++i) {
    std::fill(sums, sums + srcSpan, 0.0f);
    for (int32_t r = 0; r < RY; ++r) {
      // Widening i first keeps the row number from overflowing 32 bits.
      const float* row = row_at(pSrc, srcStep, int64_t(i) * RY + r);
      for (int32_t c = 0; c < srcSpan; ++c) sums[c] += row[c];
    }
    float* dst = row_at(pDst, dstStep, i);
    for (int32_t j = 0; j < n; ++j) {
      const float* e = sums + size_t(j) * RX;
      float s = e[0];
      for (int32_t k = 1; k < RX; ++k) s += e[k];
      // The block sum is already rounded to float; only the scaling runs in double, rounded once
      // more on storing.
      dst[j] = float(double(s) * areaFactor);
    }
  }
}

// Column sum of one block column c over the block rows a[0..R-1].
template <int R>
inline float block_column(const float* const* a, int32_t c, bool lastUnpaired) {
  // Float addition is not associative, so the grouping is part of the result: regrouping these
  // sums can change the last bits of a pixel.
  if constexpr (R == 2) {
    return a[0][c] + a[1][c];
  } else if constexpr (R == 4) {
    // Only the four-row form looks at lastUnpaired; it then adds strictly from the top instead of
    // in two pairs.
    if (lastUnpaired) return ((a[0][c] + a[1][c]) + a[2][c]) + a[3][c];
    return (a[0][c] + a[1][c]) + (a[2][c] + a[3][c]);
  } else {
    float v = a[0][c];
    for (int32_t k = 1; k < R; ++k) v += a[k][c];
    return v;
  }
}

// Equal ratios: each r x r block in a fixed order, scaled by 1/(r*r) in
// single precision.
template <int R>
void pow2_equal(const float* pSrc, float* pDst, int32_t srcStep, int32_t dstStep, int32_t srcSpan,
                int32_t dstHeight, double, void*) {
  // R * R is a power of two, so the scale (1/4, 1/16, 1/64 or 1/256) is exact in float and the
  // product adds no rounding error in the normal range.
  constexpr float scale = 1.0f / float(R * R);
  const int32_t n = srcSpan / R;
  for (int32_t i = 0; i < dstHeight; ++i) {
    const float* a[R];
    for (int32_t k = 0; k < R; ++k) a[k] = row_at(pSrc, srcStep, int64_t(i) * R + k);
    float* dst = row_at(pDst, dstStep, i);
    for (int32_t j = 0; j < n; ++j) {
      // True only for the last pixel of an odd-width row: with n = 5 it is pixel 4, with n = 4
      // none.
      const bool lastUnpaired = (n % 2 == 1) && j == n - 1;
      float v[R];
      for (int32_t c = 0; c < R; ++c) v[c] = block_column<R>(a, j * R + c, lastUnpaired);
      float s;
      if constexpr (R == 2) {
        s = v[0] + v[1];
      } else if constexpr (R == 4) {
        // Even and odd columns are summed apart and joined last; the wider blocks below keep this
        // pattern.
        s = (v[0] + v[2]) + (v[1] + v[3]);
      } else if constexpr (R == 8) {
        s = ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
      } else {
        float q[4];
        // Folds 16 column sums into four, each taking every fourth column: q[1] is columns 1, 5, 9
        // and 13.
        for (int32_t l = 0; l < 4; ++l) q[l] = (v[l] + v[l + 4]) + (v[l + 8] + v[l + 12]);
        s = (q[0] + q[2]) + (q[1] + q[3]);
      }
      dst[j] = s * scale;
    }
  }
}

// The equal form ignores areaFactor and pBuffer, so only unequal ratios need the buffer.
template <int RX, int RY>
void pow2_kernel(const float* pSrc, float* pDst, int32_t srcStep, int32_t dstStep, int32_t srcSpan,
                 int32_t dstHeight, double areaFactor, void* pBuffer) {
  if constexpr (RX == RY) {
    pow2_equal<RX>(pSrc, pDst, srcStep, dstStep, srcSpan, dstHeight, areaFactor, pBuffer);
  } else {
    pow2_unequal<RX, RY>(pSrc, pDst, srcStep, dstStep, srcSpan, dstHeight, areaFactor, pBuffer);
  }
}

}  // namespace

#define KRESIZE_POW2(e, rx, ry)                                                                \
  void super_pow2_32f_c1_k##e(const float* pSrc, float* pDst, int32_t srcStep, int32_t dstStep, \
                              int32_t srcSpan, int32_t dstHeight, double areaFactor,           \
                              void* pBuffer) {                                                 \
    pow2_kernel<rx, ry>(pSrc, pDst, srcStep, dstStep, srcSpan, dstHeight, areaFactor, pBuffer); \
  }
// The number e must equal map[rx] + 4 * map[ry], with map being super_ratio_map. For ratios 8 and
// 4 that is 2 + 4 * 1 = 6, the 8 by 4 kernel.
KRESIZE_POW2(0, 2, 2)
KRESIZE_POW2(1, 4, 2)
KRESIZE_POW2(2, 8, 2)
KRESIZE_POW2(3, 16, 2)
KRESIZE_POW2(4, 2, 4)
KRESIZE_POW2(5, 4, 4)
KRESIZE_POW2(6, 8, 4)
KRESIZE_POW2(7, 16, 4)
KRESIZE_POW2(8, 2, 8)
KRESIZE_POW2(9, 4, 8)
KRESIZE_POW2(10, 8, 8)
KRESIZE_POW2(11, 16, 8)
KRESIZE_POW2(12, 2, 16)
KRESIZE_POW2(13, 4, 16)
KRESIZE_POW2(14, 8, 16)
KRESIZE_POW2(15, 16, 16)
#undef KRESIZE_POW2

const int32_t super_ratio_map[17] = {-1, -1, 0, -1, 1, -1, -1, -1, 2, -1, -1, -1, -1, -1, -1, -1, 3};

// Indexed by that same number, so the order here has to follow the e values. The -1 entries of
// super_ratio_map must be rejected before indexing.
const SuperPow2Kernel super_pow2_table[16] = {
    super_pow2_32f_c1_k0,  super_pow2_32f_c1_k1,  super_pow2_32f_c1_k2,  super_pow2_32f_c1_k3,
    super_pow2_32f_c1_k4,  super_pow2_32f_c1_k5,  super_pow2_32f_c1_k6,  super_pow2_32f_c1_k7,
    super_pow2_32f_c1_k8,  super_pow2_32f_c1_k9,  super_pow2_32f_c1_k10, super_pow2_32f_c1_k11,
    super_pow2_32f_c1_k12, super_pow2_32f_c1_k13, super_pow2_32f_c1_k14, super_pow2_32f_c1_k15,
};

}  // namespace kresize
