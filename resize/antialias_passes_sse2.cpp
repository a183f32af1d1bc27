// SSE2 forms of the steps of the 8-bit four-channel antialias pass. Each
// value takes the scalar step's operations in the same order (products and
// sums in double, one multiply and one add per tap, no contraction), so the
// results are the same bits.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "resize/antialias_passes.h"

namespace kresize {
namespace {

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

void resize_aa_hpass_8u_c4_sse2(const uint8_t* row, float* out, int32_t dstWidth,
                                int32_t stride, int32_t taps, const int32_t* columnIdx,
                                const float* columnW) {
  for (int32_t i = 0; i < dstWidth; ++i) {
    const int32_t* idx = columnIdx + ptrdiff_t(i) * stride;
    const float* w = columnW + ptrdiff_t(i) * stride;
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
    for (int32_t k = 0; k < taps; ++k) {
      __m128d plo, phi;
      pixel_pd(row + idx[k], &plo, &phi);
      const __m128d wk = _mm_set1_pd(double(w[k]));
      lo = _mm_add_pd(lo, _mm_mul_pd(plo, wk));
      hi = _mm_add_pd(hi, _mm_mul_pd(phi, wk));
    }
    _mm_storeu_ps(out + ptrdiff_t(i) * 4, to_float(lo, hi));
  }
}

void resize_aa_accumulate_32f_sse2(float* acc, const float* workRow, float weight,
                                   int32_t count) {
  const __m128 w = _mm_set1_ps(weight);
  int32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m128 a0 = _mm_add_ps(_mm_loadu_ps(acc + n), _mm_mul_ps(_mm_loadu_ps(workRow + n), w));
    const __m128 a1 =
        _mm_add_ps(_mm_loadu_ps(acc + n + 4), _mm_mul_ps(_mm_loadu_ps(workRow + n + 4), w));
    _mm_storeu_ps(acc + n, a0);
    _mm_storeu_ps(acc + n + 4, a1);
  }
  for (; n < count; ++n) acc[n] = acc[n] + workRow[n] * weight;
}

void resize_aa_store_8u_c4_sse2(float* accumulation, uint8_t* dst, int32_t dstWidth) {
  // double(v) + 0.5000001, then clamped (NaN and values at or below 0 to 0)
  // and truncated: the scalar rounding.
  const __m128d half = _mm_set1_pd(0.5000001), zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
  auto round2 = [&](__m128d v) {
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_add_pd(v, half), zero), top));
  };
  int32_t i = 0;
  for (; i < dstWidth; ++i) {
    float* a = accumulation + ptrdiff_t(i) * 4;
    const __m128 v = _mm_loadu_ps(a);
    const __m128i q = _mm_unpacklo_epi64(round2(_mm_cvtps_pd(v)),
                                         round2(_mm_cvtps_pd(_mm_movehl_ps(v, v))));
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
    std::memcpy(dst + ptrdiff_t(i) * 4, &bytes, 4);
    _mm_storeu_ps(a, _mm_setzero_ps());
  }
}

}  // namespace kresize
