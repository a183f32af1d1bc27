// AVX2 forms of the steps of the 8-bit four-channel antialias pass, used when
// the processor has AVX2: a pixel's four channels in one vector of doubles,
// the same operations in the same order as the scalar steps, so the same
// bits. Built with -mavx2 (no FMA); it calls no inline function shared with
// other files, so no AVX2 code leaks into them.
#include <immintrin.h>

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

inline __m256d pixel_pd(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

}  // namespace

namespace {

// G rows that share the taps, two columns at a time: 2 x G independent
// chains of adds, the taps read once for all rows.
template <int G>
void hpass_rows(const uint8_t* const* rows, float* const* outs, int32_t dstWidth, int32_t stride,
                int32_t taps, const int32_t* columnIdx, const float* columnW) {
  int32_t i = 0;
  for (; i + 2 <= dstWidth; i += 2) {
    const int32_t* idx0 = columnIdx + ptrdiff_t(i) * stride;
    const int32_t* idx1 = idx0 + stride;
    const float* w0 = columnW + ptrdiff_t(i) * stride;
    const float* w1 = w0 + stride;
    __m256d s0[G], s1[G];
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) s0[g] = s1[g] = _mm256_setzero_pd();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256d wk0 = _mm256_set1_pd(double(w0[k])), wk1 = _mm256_set1_pd(double(w1[k]));
      const int32_t a = idx0[k], b = idx1[k];
      #pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        s0[g] = _mm256_add_pd(s0[g], _mm256_mul_pd(pixel_pd(rows[g] + a), wk0));
        s1[g] = _mm256_add_pd(s1[g], _mm256_mul_pd(pixel_pd(rows[g] + b), wk1));
      }
    }
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
      _mm256_storeu_ps(outs[g] + ptrdiff_t(i) * 4,
                       _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(s0[g])),
                                            _mm256_cvtpd_ps(s1[g]), 1));
  }
  if (i < dstWidth) {
    const int32_t* idx = columnIdx + ptrdiff_t(i) * stride;
    const float* w = columnW + ptrdiff_t(i) * stride;
    __m256d s[G];
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) s[g] = _mm256_setzero_pd();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256d wk = _mm256_set1_pd(double(w[k]));
      #pragma GCC unroll 4
      for (int g = 0; g < G; ++g)
        s[g] = _mm256_add_pd(s[g], _mm256_mul_pd(pixel_pd(rows[g] + idx[k]), wk));
    }
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) _mm_storeu_ps(outs[g] + ptrdiff_t(i) * 4, _mm256_cvtpd_ps(s[g]));
  }
}

// The scalar rounding, trunc(double(v) + 0.5000001) saturated to 0..255
// (NaN to 0), in single precision: v clamped to 0..255 (NaN to 0), its
// integer part t, and t + 1 where the fraction v - t (exact) reaches
// kRoundUp, the least float whose double sum with 0.5000001 reaches 1. No
// float of 0..256 lies within rounding reach of that sum's step, so this
// gives the same integer for every float (checked over all of them).
constexpr float kRoundUp = 0x1.fffffap-2f;
inline __m256i round8(__m256 v) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  const __m256i t = _mm256_cvttps_epi32(c);
  const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(c, _mm256_cvtepi32_ps(t)),
                                  _mm256_set1_ps(kRoundUp), _CMP_GE_OQ);
  return _mm256_sub_epi32(t, _mm256_castps_si256(up));
}
inline __m128i round4(__m128 v) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i t = _mm_cvttps_epi32(c);
  const __m128 up = _mm_cmpge_ps(_mm_sub_ps(c, _mm_cvtepi32_ps(t)), _mm_set1_ps(kRoundUp));
  return _mm_sub_epi32(t, _mm_castps_si128(up));
}

}  // namespace

void resize_aa_hpass_rows_8u_c4_avx2(const uint8_t* const* rows, float* const* outs,
                                     int32_t count, int32_t dstWidth, int32_t stride,
                                     int32_t taps, const int32_t* columnIdx,
                                     const float* columnW) {
  with_rows(count, [&](auto g) {
    hpass_rows<g()>(rows, outs, dstWidth, stride, taps, columnIdx, columnW);
  });
}

void resize_aa_vsum_8u_c4_avx2(float* acc, const float* const* rows, const float* weights,
                               int32_t taps, bool fromAcc, uint8_t* dst, int32_t dstWidth) {
  const ptrdiff_t count = ptrdiff_t(dstWidth) * 4;
  ptrdiff_t n = 0;
  // Four pixels (16 values) at a time, then one.
  for (; n + 16 <= count; n += 16) {
    __m256 a0 = fromAcc ? _mm256_loadu_ps(acc + n) : _mm256_setzero_ps();
    __m256 a1 = fromAcc ? _mm256_loadu_ps(acc + n + 8) : _mm256_setzero_ps();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256 w = _mm256_set1_ps(weights[k]);
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(rows[k] + n), w));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(rows[k] + n + 8), w));
    }
    if (!dst) {
      _mm256_storeu_ps(acc + n, a0);
      _mm256_storeu_ps(acc + n + 8, a1);
      continue;
    }
    // Packs work within 128-bit lanes: put the halves back in order.
    const __m256i q = _mm256_permute4x64_epi64(_mm256_packs_epi32(round8(a0), round8(a1)), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n),
                     _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    if (fromAcc) {
      _mm256_storeu_ps(acc + n, _mm256_setzero_ps());
      _mm256_storeu_ps(acc + n + 8, _mm256_setzero_ps());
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
    const __m128i q = round4(a);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
    std::memcpy(dst + n, &bytes, 4);
    if (fromAcc) _mm_storeu_ps(acc + n, _mm_setzero_ps());
  }
}

namespace {

// Two neighbouring pixels of column i (low lane) and of column i + 1 (high
// lane), each as (a0 b0 a1 b1 a2 b2 a3 b3) in 16 bits.
inline __m256i pixel_pairs(const uint8_t* p, const uint8_t* q) {
  const __m128i order = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
  return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(x, order));
}

// The floats of split sums (four values): (high x 2^15 + low) x scale in
// double, rounded once.
inline __m128 join_split(__m128i high, __m128i low, __m256d scale) {
  return _mm256_cvtpd_ps(_mm256_mul_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(high), _mm256_set1_pd(32768.0)),
                    _mm256_cvtepi32_pd(low)),
      scale));
}

template <int G, bool Split>
void hpass_pairs(const uint8_t* const* rows, float* const* outs, int32_t stride,
                 const int32_t* columnIdx, const int32_t* pairs, const AntialiasPairTaps& plan) {
  const __m256 scale = _mm256_set1_ps(plan.scale);
  const __m256d splitScale = _mm256_set1_pd(plan.splitScale);
  const int32_t pc = plan.pairCount;
  const ptrdiff_t lowAt = ptrdiff_t(plan.period) * pc;
  const auto weights_of = [&](int32_t i) {
    return pairs + ptrdiff_t((i - plan.firstColumn) % plan.period) * pc;
  };
  int32_t i = plan.firstColumn;
  for (; i + 2 <= plan.endColumn; i += 2) {
    const int32_t a = columnIdx[ptrdiff_t(i) * stride], b = columnIdx[ptrdiff_t(i + 1) * stride];
    const int32_t* pa = weights_of(i);
    const int32_t* pb = weights_of(i + 1);
    __m256i sum[G], low[G];
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) sum[g] = low[g] = _mm256_setzero_si256();
    for (int32_t m = 0; m < pc; ++m) {
      const __m256i w = _mm256_inserti128_si256(_mm256_set1_epi32(pa[m]), _mm_set1_epi32(pb[m]), 1);
      #pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const __m256i x = pixel_pairs(rows[g] + a + 8 * m, rows[g] + b + 8 * m);
        sum[g] = _mm256_add_epi32(sum[g], _mm256_madd_epi16(x, w));
        if constexpr (Split) {
          const __m256i wl = _mm256_inserti128_si256(_mm256_set1_epi32(pa[lowAt + m]),
                                                     _mm_set1_epi32(pb[lowAt + m]), 1);
          low[g] = _mm256_add_epi32(low[g], _mm256_madd_epi16(x, wl));
        }
      }
    }
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
      if constexpr (Split)
        _mm256_storeu_ps(outs[g] + ptrdiff_t(i) * 4,
                         _mm256_insertf128_ps(
                             _mm256_castps128_ps256(join_split(_mm256_castsi256_si128(sum[g]),
                                                               _mm256_castsi256_si128(low[g]),
                                                               splitScale)),
                             join_split(_mm256_extracti128_si256(sum[g], 1),
                                        _mm256_extracti128_si256(low[g], 1), splitScale),
                             1));
      else
        _mm256_storeu_ps(outs[g] + ptrdiff_t(i) * 4,
                         _mm256_mul_ps(_mm256_cvtepi32_ps(sum[g]), scale));
    }
  }
  if (i < plan.endColumn) {
    const int32_t a = columnIdx[ptrdiff_t(i) * stride];
    const int32_t* pa = weights_of(i);
    __m128i sum[G], low[G];
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) sum[g] = low[g] = _mm_setzero_si128();
    for (int32_t m = 0; m < pc; ++m) {
      #pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const __m128i x =
            _mm256_castsi256_si128(pixel_pairs(rows[g] + a + 8 * m, rows[g] + a + 8 * m));
        sum[g] = _mm_add_epi32(sum[g], _mm_madd_epi16(x, _mm_set1_epi32(pa[m])));
        if constexpr (Split)
          low[g] = _mm_add_epi32(low[g], _mm_madd_epi16(x, _mm_set1_epi32(pa[lowAt + m])));
      }
    }
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
      _mm_storeu_ps(outs[g] + ptrdiff_t(i) * 4,
                    Split ? join_split(sum[g], low[g], splitScale)
                          : _mm_mul_ps(_mm_cvtepi32_ps(sum[g]), _mm256_castps256_ps128(scale)));
  }
}

}  // namespace

void resize_aa_hpass_pairs_8u_c4_avx2(const uint8_t* const* rows, float* const* outs,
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
