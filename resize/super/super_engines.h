// The two super-sampling engine families, each written once over the element
// type T and the number of channels C (4, 3 at a stride of 3 or 4, or 1).
// The accumulation row at pBuffer holds `stride` values per window column.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "resize/super/super.h"
#include "resize/super/super_element.h"
#include "resize/super/super_rows.h"
#include "resize/super/super_walk.h"

namespace kresize::super {

// Sums of the C channels of w whole entries `stride` values apart, each
// channel from its start value s0[c], in the fixed order of the layout.
// Multi-channel rows use two partial sums per channel that take the entries
// alternately (s0 in the first), then add the last entry of an odd count.
// One-channel rows add the entries in turn, or, from eight entries on, in
// eight running sums (s0 in the first) combined pairwise before the
// remaining entries follow in turn. Integer sums wrap modulo 2^32. The
// channels sit side by side, so the loops run across them.
template <bool OneChannel, int C, class S>
inline void sum_entries(S* out, const S* s0, const S* e, int32_t w, int32_t stride) {
  if constexpr (!OneChannel) {
    S a[C], b[C];
    for (int c = 0; c < C; ++c) {
      a[c] = s0[c];
      b[c] = S(0);
    }
    int32_t k = 0;
    for (; k + 1 < w; k += 2) {
      const S* p = e + size_t(k) * stride;
      for (int c = 0; c < C; ++c) {
        a[c] = sum_add(a[c], p[c]);
        b[c] = sum_add(b[c], p[stride + c]);
      }
    }
    for (int c = 0; c < C; ++c) out[c] = sum_add(a[c], b[c]);
    if (k < w)
      for (int c = 0; c < C; ++c) out[c] = sum_add(out[c], e[size_t(k) * stride + c]);
  } else {
    int32_t k = 0;
    S s = s0[0];
    if (w >= 8) {
      S l[8] = {s0[0], S(0), S(0), S(0), S(0), S(0), S(0), S(0)};
      for (; k + 8 <= w; k += 8)
        for (int32_t j = 0; j < 8; ++j) l[j] = sum_add(l[j], e[k + j]);
      s = sum_add(sum_add(sum_add(l[0], l[4]), sum_add(l[2], l[6])),
                  sum_add(sum_add(l[1], l[5]), sum_add(l[3], l[7])));
    }
    for (; k < w; ++k) s = sum_add(s, e[k]);
    out[0] = s;
  }
}

// Window row k of an engine that takes `taken` rows: the first `top` rows
// repeat source row 0, the last `bottom` rows the last source row before
// them, the others are the source rows in turn.
template <class T>
inline const T* window_row(const T* pSrc, int32_t srcStep, int64_t k, int64_t taken, int32_t top,
                           int32_t bottom) {
  const int64_t last = std::max<int64_t>(taken - top - bottom - 1, 0);
  return row_at(pSrc, srcStep, std::clamp<int64_t>(k - top, 0, last));
}

// The reciprocal of a power of two that areaFactor is exactly (2^-shift,
// shift 0..40), or -1.
inline int32_t exact_shift(double areaFactor) {
  int exponent = 0;
  if (!(areaFactor > 0) || std::frexp(areaFactor, &exponent) != 0.5) return -1;
  const int32_t shift = 1 - exponent;
  return shift >= 0 && shift <= 40 ? shift : -1;
}

template <class T, class S>
inline void store_row(T* dst, const S* acc, int32_t width, int32_t channels,
                      int32_t stride, double areaFactor) {
  if constexpr (std::is_unsigned_v<T> && std::is_same_v<S, uint32_t>) {
    // An unsigned sum times 2^-shift plus one half is exact in double, so
    // trunc(sum * areaFactor + 0.5) is (sum + half) >> shift.
    // (sum + half) >> shift, formed without overflow as (sum >> shift) plus
    // the bit below it.
    const int32_t shift = exact_shift(areaFactor);
    if (shift >= 1 && shift <= 31) {
      constexpr uint32_t top = std::numeric_limits<T>::max();
      const int32_t n = width * stride;
      for (int32_t e = 0; e < n; ++e) {
        if (channels != stride && e % stride >= channels) continue;
        const uint32_t q = (acc[e] >> shift) + ((acc[e] >> (shift - 1)) & 1u);
        dst[e] = T(q < top ? q : top);
      }
      return;
    }
  }
  if (channels == stride) {  // dense rows: one flat run
    for (int32_t e = 0; e < width * stride; ++e) dst[e] = store_scaled<T>(double(acc[e]), areaFactor);
    return;
  }
  for (int32_t n = 0; n < width; ++n)
    for (int32_t c = 0; c < channels; ++c) {
      const size_t e = size_t(n) * stride + c;
      dst[e] = store_scaled<T>(double(acc[e]), areaFactor);
    }
}

// Fractional ratios: float rows, coverage-weighted first and last entries.
template <class T, int C>
void resize_fractional(const T* pSrc, T* pDst, int32_t srcStep, int32_t dstStep, int32_t srcSpan,
                       int32_t dstWidth, int32_t dstHeight, int32_t topEdge, int32_t bottomEdge,
                       int32_t leftEdge, int32_t rightEdge, double xFraction, double yFraction,
                       double xRatio, double yRatio, double areaFactor, int32_t stride,
                       void* pBuffer) {
  float* acc = static_cast<float*>(pBuffer);
  const int64_t taken = area_walk_extent(yFraction, yRatio, dstHeight);
  auto source_row = [&](int64_t k) {
    return window_row(pSrc, srcStep, k, taken, topEdge, bottomEdge);
  };
  AreaWalk rows(yFraction, yRatio);
  for (int32_t i = 0; i < dstHeight; ++i) {
    std::fill(acc, acc + size_t(srcSpan) * stride, 0.0f);
    const AreaSpan span = rows.next();
    if (span.lead > 0)
      add_row(acc, source_row(span.leadIndex), srcSpan, C, stride, span.lead, false);
    for (int64_t k = 0; k < span.whole; ++k)
      add_row(acc, source_row(span.wholeStart + k), srcSpan, C, stride, 1.0, true);
    if (span.tail > 0)
      add_row(acc, source_row(span.wholeStart + span.whole), srcSpan, C, stride, span.tail, false);

    pad_row(reinterpret_cast<uint32_t*>(acc), srcSpan, leftEdge, rightEdge, stride, C);

    // Pixel n's sums go to entry n; later pixels read only entries above n.
    AreaWalk columns(xFraction, xRatio);
    for (int32_t n = 0; n < dstWidth; ++n) {
      const AreaSpan s = columns.next();
      float s0[C], v[C];
      for (int32_t c = 0; c < C; ++c)
        s0[c] = s.lead > 0 ? covered(acc[size_t(s.leadIndex) * stride + c], s.lead) : 0.0f;
      sum_entries<C == 1, C>(v, s0, acc + size_t(s.wholeStart) * stride, int32_t(s.whole), stride);
      if (s.tail > 0) {
        const float* t = acc + size_t(s.wholeStart + s.whole) * stride;
        for (int32_t c = 0; c < C; ++c) v[c] += covered(t[c], s.tail);
      }
      for (int32_t c = 0; c < C; ++c) acc[size_t(n) * stride + c] = v[c];
    }
    store_row(row_at(pDst, dstStep, i), acc, dstWidth, C, stride, areaFactor);
  }
}

// Integer ratios on a window that starts on pixel borders: blocks of
// floor(xRatio) x floor(yRatio) whole pixels summed in BlockSum<T>.
template <class T, int C>
void resize_integer(const T* pSrc, T* pDst, int32_t srcStep, int32_t dstStep, int32_t srcSpan,
                    int32_t dstWidth, int32_t dstHeight, int32_t topEdge, int32_t bottomEdge,
                    int32_t leftEdge, int32_t rightEdge, double xRatio, double yRatio,
                    double areaFactor, int32_t stride, void* pBuffer) {
  using S = BlockSum<T>;
  S* acc = static_cast<S*>(pBuffer);
  const int32_t g = int32_t(std::floor(xRatio));
  const int32_t h = int32_t(std::floor(yRatio));
  const int64_t taken = int64_t(dstHeight) * h;
  for (int32_t i = 0; i < dstHeight; ++i) {
    const int64_t k0 = int64_t(i) * h;
    if (k0 >= topEdge && k0 + h <= taken - bottomEdge) {
      column_sums(row_at(pSrc, srcStep, k0 - topEdge), srcStep, srcSpan, h, acc, C, stride);
    } else {  // a block with edge rows: row by row, repeats included
      std::fill(acc, acc + size_t(srcSpan) * stride, S(0));
      for (int64_t k = k0; k < k0 + h; ++k)
        add_row(acc, window_row(pSrc, srcStep, k, taken, topEdge, bottomEdge), srcSpan, C, stride);
    }
    pad_row(reinterpret_cast<uint32_t*>(acc), srcSpan, leftEdge, rightEdge, stride, C);
    // Entry j is written after entries j*g.. are read (j <= j*g).
    const S zero[C] = {};
    for (int32_t j = 0; j < dstWidth; ++j) {
      S v[C];
      sum_entries<C == 1, C>(v, zero, acc + size_t(j) * g * stride, g, stride);
      for (int32_t c = 0; c < C; ++c) acc[size_t(j) * stride + c] = v[c];
    }
    store_row(row_at(pDst, dstStep, i), acc, dstWidth, C, stride, areaFactor);
  }
}

}  // namespace kresize::super
