// AVX2 forms of the band steps of the four-channel 8-bit fractional engine
// and of the halving rows of the integer engine, used when the processor has
// AVX2: a pixel's four channels as four doubles
// in one vector, the scalar family's operations in its order, so the same
// bits. Built with -mavx2 (no FMA); it calls no inline function shared with
// other files, so no AVX2 code leaks into them.
#include <immintrin.h>

#include <cstring>

#include "resize/super/super_8u_c4_steps.h"

namespace kresize::super {
namespace {

inline __m128i pixel_epi32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
}

// Source column of window entry e (edge entries repeat the edge column).
inline int64_t column_of(int64_t e, int32_t left, int32_t srcSpan) {
  const int64_t c = e - left;
  return c < 0 ? 0 : c >= srcSpan ? srcSpan - 1 : c;
}

}  // namespace

void band_rows_avx2(float* acc, const BandRow* rows, int32_t count, int64_t e0, int64_t e1,
                    int32_t left, int32_t srcSpan, bool first) {
  const __m256d cov[2] = {_mm256_set1_pd(rows[0].coverage),
                          _mm256_set1_pd(count > 1 ? rows[1].coverage : 1.0)};
  // One pixel of row k: the element as float, or float(double(element) x
  // coverage).
  auto contribution = [&](int32_t k, const uint8_t* p) {
    const __m128i v = pixel_epi32(p);
    return rows[k].whole ? _mm_cvtepi32_ps(v)
                         : _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(v), cov[k]));
  };
  // ((acc + x0) + x1); 0 + x is x for the x >= 0 of bytes, so the first row
  // of a destination row sets the value.
  auto single = [&](int64_t e) {
    const int64_t c = 4 * column_of(e, left, srcSpan);
    float* a = acc + 4 * (e - e0);
    __m128 v = first ? contribution(0, rows[0].row + c)
                     : _mm_add_ps(_mm_loadu_ps(a), contribution(0, rows[0].row + c));
    if (count > 1) v = _mm_add_ps(v, contribution(1, rows[1].row + c));
    _mm_storeu_ps(a, v);
  };
  auto pair = [&](int32_t k, const uint8_t* p) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(contribution(k, p)), contribution(k, p + 4),
                                1);
  };
  int64_t e = e0;
  for (; e <= e1 && e < left; ++e) single(e);
  // Interior entries: two pixels per vector of floats.
  const int64_t end = e1 + 1 < int64_t(left) + srcSpan ? e1 + 1 : int64_t(left) + srcSpan;
  for (; e + 2 <= end; e += 2) {
    const int64_t c = 4 * (e - left);
    float* a = acc + 4 * (e - e0);
    __m256 v = first ? pair(0, rows[0].row + c)
                     : _mm256_add_ps(_mm256_loadu_ps(a), pair(0, rows[0].row + c));
    if (count > 1) v = _mm256_add_ps(v, pair(1, rows[1].row + c));
    _mm256_storeu_ps(a, v);
  }
  for (; e <= e1; ++e) single(e);
}

void band_store_avx2(const float* acc, int64_t e0, const BandSpan* spans, int32_t count,
                     double areaFactor, uint8_t* out) {
  const __m256d factor = _mm256_set1_pd(areaFactor), half = _mm256_set1_pd(0.5),
                zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  auto covered = [](__m128 v, double c) {
    return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(v), _mm256_set1_pd(c)));
  };
  for (int32_t n = 0; n < count; ++n) {
    const BandSpan& s = spans[n];
    const float* e = acc + 4 * (s.wholeStart - e0);
    __m128 a = s.lead > 0 ? covered(_mm_loadu_ps(acc + 4 * (s.wholeStart - 1 - e0)), s.lead)
                          : _mm_setzero_ps();
    __m128 b = _mm_setzero_ps();
    int64_t k = 0;
    for (; k + 1 < s.whole; k += 2) {
      a = _mm_add_ps(a, _mm_loadu_ps(e + 4 * k));
      b = _mm_add_ps(b, _mm_loadu_ps(e + 4 * k + 4));
    }
    __m128 v = _mm_add_ps(a, b);
    if (k < s.whole) v = _mm_add_ps(v, _mm_loadu_ps(e + 4 * k));
    if (s.tail > 0) v = _mm_add_ps(v, covered(_mm_loadu_ps(e + 4 * s.whole), s.tail));
    // trunc of clamp(v x areaFactor + 0.5, 0, 255); max first turns NaN to 0.
    const __m256d r = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(v), factor), half);
    const __m128i q = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(r, zero), top));
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
    std::memcpy(out + 4 * n, &bytes, 4);
  }
}

int32_t pairs_row_avx2(const uint8_t* const* rows, int32_t h, int32_t n, int32_t shift,
                       uint8_t* out) {
  const __m256i z = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
  const __m128i vshift = _mm_cvtsi32_si128(shift), vshift1 = _mm_cvtsi32_si128(shift - 1);
  int32_t e = 0;
  for (; e + 64 <= n; e += 64) {
    // Lane 0 of s0 holds pixels 0-1, of s1 pixels 2-3; lane 1 pixels 4-7.
    __m256i s0 = z, s1 = z, s2 = z, s3 = z;
    for (int32_t k = 0; k < h; ++k) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + e));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + e + 32));
      s0 = _mm256_add_epi16(s0, _mm256_unpacklo_epi8(a, z));
      s1 = _mm256_add_epi16(s1, _mm256_unpackhi_epi8(a, z));
      s2 = _mm256_add_epi16(s2, _mm256_unpacklo_epi8(b, z));
      s3 = _mm256_add_epi16(s3, _mm256_unpackhi_epi8(b, z));
    }
    const __m256i p01 =
        _mm256_add_epi16(_mm256_unpacklo_epi64(s0, s1), _mm256_unpackhi_epi64(s0, s1));
    const __m256i p23 =
        _mm256_add_epi16(_mm256_unpacklo_epi64(s2, s3), _mm256_unpackhi_epi64(s2, s3));
    const __m256i q01 = _mm256_add_epi16(_mm256_srl_epi16(p01, vshift),
                                         _mm256_and_si256(_mm256_srl_epi16(p01, vshift1), one));
    const __m256i q23 = _mm256_add_epi16(_mm256_srl_epi16(p23, vshift),
                                         _mm256_and_si256(_mm256_srl_epi16(p23, vshift1), one));
    // The pack interleaves the lanes: pixels 0-1, 4-5, 2-3, 6-7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + e / 2),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(q01, q23), 0xD8));
  }
  return e;
}

}  // namespace kresize::super
