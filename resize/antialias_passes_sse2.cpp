// SSE2 forms of the steps of the 8-bit four-channel antialias pass. Each
// value takes the scalar step's operations in the same order (products and
// sums in double, one multiply and one add per tap, no contraction), so the
// results are the same bits.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "resize/antialias_passes.h"

namespace kresize {
namespace {

// Calls f with the row count 1..4 as a constant.
template <class F>
void with_rows(int32_t count, F f) {
  switch (count) {
    case 1: f(std::integral_constant<int, 1>()); break;
    case 2: f(std::integral_constant<int, 2>()); break;
    case 3: f(std::integral_constant<int, 3>()); break;
    default: f(std::integral_constant<int, 4>());
  }
}

// One source pixel as two pairs of doubles (channels 0-1, 2-3).
inline void pixel_pd(const uint8_t* p, __m128d* lo, __m128d* hi) {
  int32_t v;
  std::memcpy(&v, p, 4);
  const __m128i z = _mm_setzero_si128();
  const __m128i i = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), z), z);
  *lo = _mm_cvtepi32_pd(i);
  *hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(i, 0xEE));
}

inline __m128 to_float(__m128d lo, __m128d hi) {
  return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

}  // namespace

namespace {

// G rows that share the taps, one column at a time: 2 x G independent
// chains of adds, the taps read once for all rows.
template <int G>
void hpass_rows(const uint8_t* const* rows, float* const* outs, int32_t dstWidth, int32_t stride,
                int32_t taps, const int32_t* columnIdx, const float* columnW) {
  for (int32_t i = 0; i < dstWidth; ++i) {
    const int32_t* idx = columnIdx + ptrdiff_t(i) * stride;
    const float* w = columnW + ptrdiff_t(i) * stride;
    __m128d lo[G], hi[G];
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) lo[g] = hi[g] = _mm_setzero_pd();
    for (int32_t k = 0; k < taps; ++k) {
      const __m128d wk = _mm_set1_pd(double(w[k]));
      #pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        __m128d plo, phi;
        pixel_pd(rows[g] + idx[k], &plo, &phi);
        lo[g] = _mm_add_pd(lo[g], _mm_mul_pd(plo, wk));
        hi[g] = _mm_add_pd(hi[g], _mm_mul_pd(phi, wk));
      }
    }
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) _mm_storeu_ps(outs[g] + ptrdiff_t(i) * 4, to_float(lo[g], hi[g]));
  }
}

// The scalar rounding, trunc(double(v) + 0.5000001) saturated to 0..255
// (NaN to 0), in single precision: v clamped to 0..255 (NaN to 0), its
// integer part t, and t + 1 where the fraction v - t (exact) reaches
// kRoundUp, the least float whose double sum with 0.5000001 reaches 1. No
// float of 0..256 lies within rounding reach of that sum's step, so this
// gives the same integer for every float (checked over all of them). Four
// values as bytes in the low 32 bits.
constexpr float kRoundUp = 0x1.fffffap-2f;
inline int32_t round4(__m128 v) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i t = _mm_cvttps_epi32(c);
  const __m128 up = _mm_cmpge_ps(_mm_sub_ps(c, _mm_cvtepi32_ps(t)), _mm_set1_ps(kRoundUp));
  const __m128i q = _mm_sub_epi32(t, _mm_castps_si128(up));
  return _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
}

}  // namespace

void resize_aa_hpass_rows_8u_c4_sse2(const uint8_t* const* rows, float* const* outs,
                                     int32_t count, int32_t dstWidth, int32_t stride,
                                     int32_t taps, const int32_t* columnIdx,
                                     const float* columnW) {
  with_rows(count, [&](auto g) {
    hpass_rows<g()>(rows, outs, dstWidth, stride, taps, columnIdx, columnW);
  });
}

void resize_aa_vsum_8u_c4_sse2(float* acc, const float* const* rows, const float* weights,
                               int32_t taps, bool fromAcc, uint8_t* dst, int32_t dstWidth) {
  const ptrdiff_t count = ptrdiff_t(dstWidth) * 4;
  ptrdiff_t n = 0;
  // Two pixels at a time, then one.
  for (; n + 8 <= count; n += 8) {
    __m128 a0 = fromAcc ? _mm_loadu_ps(acc + n) : _mm_setzero_ps();
    __m128 a1 = fromAcc ? _mm_loadu_ps(acc + n + 4) : _mm_setzero_ps();
    for (int32_t k = 0; k < taps; ++k) {
      const __m128 w = _mm_set1_ps(weights[k]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(rows[k] + n), w));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(rows[k] + n + 4), w));
    }
    if (!dst) {
      _mm_storeu_ps(acc + n, a0);
      _mm_storeu_ps(acc + n + 4, a1);
      continue;
    }
    const int32_t bytes[2] = {round4(a0), round4(a1)};
    std::memcpy(dst + n, bytes, 8);
    if (fromAcc) {
      _mm_storeu_ps(acc + n, _mm_setzero_ps());
      _mm_storeu_ps(acc + n + 4, _mm_setzero_ps());
    }
  }
  for (; n < count; n += 4) {
    __m128 a = fromAcc ? _mm_loadu_ps(acc + n) : _mm_setzero_ps();
    for (int32_t k = 0; k < taps; ++k)
      a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(rows[k] + n), _mm_set1_ps(weights[k])));
    if (!dst) {
      _mm_storeu_ps(acc + n, a);
      continue;
    }
    const int32_t bytes = round4(a);
    std::memcpy(dst + n, &bytes, 4);
    if (fromAcc) _mm_storeu_ps(acc + n, _mm_setzero_ps());
  }
}

namespace {

// Two neighbouring pixels as (a0 b0 a1 b1 a2 b2 a3 b3) in 16 bits.
inline __m128i pixel_pair(const uint8_t* p) {
  const __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                      _mm_setzero_si128());
  return _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8));
}

// The float of a split sum: (high x 2^15 + low) x scale in double, rounded
// once.
inline __m128 join_split(__m128i high, __m128i low, __m128d scale) {
  const __m128d k = _mm_set1_pd(32768.0);
  const auto half = [&](__m128i h, __m128i l) {
    return _mm_cvtpd_ps(
        _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(h), k), _mm_cvtepi32_pd(l)), scale));
  };
  return _mm_movelh_ps(half(high, low),
                       half(_mm_shuffle_epi32(high, 0xEE), _mm_shuffle_epi32(low, 0xEE)));
}

template <int G, bool Split>
void hpass_pairs(const uint8_t* const* rows, float* const* outs, int32_t stride,
                 const int32_t* columnIdx, const int32_t* pairs, const AntialiasPairTaps& plan) {
  const __m128 scale = _mm_set1_ps(plan.scale);
  const __m128d splitScale = _mm_set1_pd(plan.splitScale);
  const int32_t pc = plan.pairCount;
  for (int32_t i = plan.firstColumn; i < plan.endColumn; ++i) {
    const int32_t start = columnIdx[ptrdiff_t(i) * stride];
    const int32_t* pw = pairs + ptrdiff_t((i - plan.firstColumn) % plan.period) * pc;
    const int32_t* pl = pw + ptrdiff_t(plan.period) * pc;
    __m128i sum[G], low[G];
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) sum[g] = low[g] = _mm_setzero_si128();
    for (int32_t m = 0; m < pc; ++m) {
      const __m128i w = _mm_set1_epi32(pw[m]);
      #pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const __m128i x = pixel_pair(rows[g] + start + 8 * m);
        sum[g] = _mm_add_epi32(sum[g], _mm_madd_epi16(x, w));
        if constexpr (Split) low[g] = _mm_add_epi32(low[g], _mm_madd_epi16(x, _mm_set1_epi32(pl[m])));
      }
    }
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
      _mm_storeu_ps(outs[g] + ptrdiff_t(i) * 4,
                    Split ? join_split(sum[g], low[g], splitScale)
                          : _mm_mul_ps(_mm_cvtepi32_ps(sum[g]), scale));
  }
}

}  // namespace

void resize_aa_hpass_pairs_8u_c4_sse2(const uint8_t* const* rows, float* const* outs,
                                      int32_t count, int32_t stride, const int32_t* columnIdx,
                                      const int32_t* pairs, const AntialiasPairTaps& plan) {
  with_rows(count, [&](auto g) {
    if (plan.split)
      hpass_pairs<g(), true>(rows, outs, stride, columnIdx, pairs, plan);
    else
      hpass_pairs<g(), false>(rows, outs, stride, columnIdx, pairs, plan);
  });
}

}  // namespace kresize
