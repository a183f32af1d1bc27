// AVX2 forms of the steps of the 8-bit four-channel antialias pass, used when
// the processor has AVX2: a pixel's four channels in one vector of doubles,
// the same operations in the same order as the scalar steps, so the same
// bits. Built with -mavx2 (no FMA); it calls no inline function shared with
// other files, so no AVX2 code leaks into them.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "resize/antialias_passes.h"

namespace kresize {
namespace {

inline __m256d pixel_pd(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

}  // namespace

void resize_aa_hpass_8u_c4_avx2(const uint8_t* row, float* out, int32_t dstWidth,
                                int32_t stride, int32_t taps, const int32_t* columnIdx,
                                const float* columnW) {
  int32_t i = 0;
  // Two columns at a time: two independent chains of adds.
  for (; i + 2 <= dstWidth; i += 2) {
    const int32_t* idx0 = columnIdx + ptrdiff_t(i) * stride;
    const int32_t* idx1 = idx0 + stride;
    const float* w0 = columnW + ptrdiff_t(i) * stride;
    const float* w1 = w0 + stride;
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    for (int32_t k = 0; k < taps; ++k) {
      s0 = _mm256_add_pd(s0, _mm256_mul_pd(pixel_pd(row + idx0[k]), _mm256_set1_pd(double(w0[k]))));
      s1 = _mm256_add_pd(s1, _mm256_mul_pd(pixel_pd(row + idx1[k]), _mm256_set1_pd(double(w1[k]))));
    }
    _mm256_storeu_ps(out + ptrdiff_t(i) * 4,
                     _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(s0)),
                                          _mm256_cvtpd_ps(s1), 1));
  }
  if (i < dstWidth) {
    const int32_t* idx = columnIdx + ptrdiff_t(i) * stride;
    const float* w = columnW + ptrdiff_t(i) * stride;
    __m256d s = _mm256_setzero_pd();
    for (int32_t k = 0; k < taps; ++k)
      s = _mm256_add_pd(s, _mm256_mul_pd(pixel_pd(row + idx[k]), _mm256_set1_pd(double(w[k]))));
    _mm_storeu_ps(out + ptrdiff_t(i) * 4, _mm256_cvtpd_ps(s));
  }
}

void resize_aa_accumulate_32f_avx2(float* acc, const float* workRow, float weight,
                                   int32_t count) {
  const __m256 w = _mm256_set1_ps(weight);
  int32_t n = 0;
  for (; n + 8 <= count; n += 8)
    _mm256_storeu_ps(acc + n, _mm256_add_ps(_mm256_loadu_ps(acc + n),
                                            _mm256_mul_ps(_mm256_loadu_ps(workRow + n), w)));
  for (; n < count; ++n) acc[n] = acc[n] + workRow[n] * weight;
}

void resize_aa_store_8u_c4_avx2(float* accumulation, uint8_t* dst, int32_t dstWidth) {
  // double(v) + 0.5000001, then clamped (NaN and values at or below 0 to 0)
  // and truncated: the scalar rounding.
  const __m256d half = _mm256_set1_pd(0.5000001), zero = _mm256_setzero_pd(),
                top = _mm256_set1_pd(255.0);
  for (int32_t i = 0; i < dstWidth; ++i) {
    float* a = accumulation + ptrdiff_t(i) * 4;
    const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(a));
    const __m128i q =
        _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_add_pd(v, half), zero), top));
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
    std::memcpy(dst + ptrdiff_t(i) * 4, &bytes, 4);
    _mm_storeu_ps(a, _mm_setzero_ps());
  }
}

}  // namespace kresize
