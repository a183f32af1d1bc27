// SSE2 forms of the integer antialias steps: 16-bit row sums, 32-bit
// column sums over pairs of neighbouring pixels, the scalar steps' bits
// (integer sums are exact in any order).
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "resize/antialias_int.h"

namespace kresize {

void resize_aa_int_vertical_8u_sse2(const uint8_t* const* rows, const int8_t* weights,
                                    int32_t taps, int16_t* out, int32_t count) {
  const __m128i z = _mm_setzero_si128();
  int32_t n = 0;
  for (; n + 16 <= count; n += 16) {
    __m128i lo = z, hi = z;
    for (int32_t k = 0; k < taps; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + n));
      const __m128i w = _mm_set1_epi16(weights[k]);
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(x, z), w));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(x, z), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 8), hi);
  }
  for (; n < count; ++n) {
    int32_t v = 0;
    for (int32_t k = 0; k < taps; ++k) v += rows[k][n] * weights[k];
    out[n] = int16_t(v);
  }
}

void resize_aa_int_horizontal_8u_c4_sse2(const int16_t* v, uint8_t* dst,
                                         const AntialiasIntColumns& c) {
  resize_aa_int_columns_8u_c4(v, dst, c, 0, c.firstColumn);
  const __m128i half = _mm_set1_epi32(c.shift > 0 ? 1 << (c.shift - 1) : 0);
  const __m128i shift = _mm_cvtsi32_si128(c.shift);
  for (int32_t i = c.firstColumn; i < c.endColumn; ++i) {
    const int16_t* p = v + (c.idx[ptrdiff_t(i) * c.stride] - c.base);
    const int32_t* pw = c.pairs + ptrdiff_t(i) * c.pairCount;
    __m128i sum = _mm_setzero_si128();
    for (int32_t m = 0; m < c.pairCount; ++m) {
      // Two pixels (a b) as a0 b0 a1 b1 a2 b2 a3 b3.
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * m));
      sum = _mm_add_epi32(
          sum, _mm_madd_epi16(_mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)), _mm_set1_epi32(pw[m])));
    }
    const __m128i q = _mm_sra_epi32(_mm_add_epi32(sum, half), shift);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
    std::memcpy(dst + ptrdiff_t(i) * 4, &bytes, 4);
  }
  resize_aa_int_columns_8u_c4(v, dst, c, c.endColumn, c.dstWidth);
}

}  // namespace kresize
