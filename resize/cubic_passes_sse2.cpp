// SSE2 forms of the 8-bit cubic passes that carry the four-channel road.
// Same operations in the same order as the scalar templates of
// cubic_rows.h (no contraction), so the same bits.
#include <emmintrin.h>

#include <cstring>

#include "resize/cubic_rows.h"

namespace kresize {

// Four channels of one column per vector: the four source pixels around the
// column are one 16-byte load.
void resize_cubic_hpass_8u_c4(const uint8_t* srcRow, int32_t width, const int32_t* columnIndices,
                              const float* columnWeights, float* out) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < width; ++i) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRow + columnIndices[i] - 4));
    const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    const __m128 pm = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
    const __m128 p0 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
    const __m128 p1 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
    const __m128 p2 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
    const __m128 w = _mm_loadu_ps(columnWeights + 4 * ptrdiff_t(i));
    const __m128 w0 = _mm_shuffle_ps(w, w, 0x00), w1 = _mm_shuffle_ps(w, w, 0x55);
    const __m128 w2 = _mm_shuffle_ps(w, w, 0xaa), w3 = _mm_shuffle_ps(w, w, 0xff);
    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(pm, w0), _mm_mul_ps(p2, w3)),
                                _mm_add_ps(_mm_mul_ps(p0, w1), _mm_mul_ps(p1, w2)));
    _mm_storeu_ps(out + 4 * ptrdiff_t(i), v);
  }
}

// Four elements per vector, rounded to nearest even by the conversion and
// saturated by the two packs; the last count mod 4 through the scalar form.
void resize_cubic_vpass_8u(uint8_t* dst, int32_t count, const float* rowWeight, const float* a,
                           const float* b, const float* c, const float* d) {
  const __m128 w0 = _mm_set1_ps(rowWeight[0]), w1 = _mm_set1_ps(rowWeight[1]);
  const __m128 w2 = _mm_set1_ps(rowWeight[2]), w3 = _mm_set1_ps(rowWeight[3]);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(a + i), w0), _mm_mul_ps(_mm_loadu_ps(b + i), w1)),
                   _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c + i), w2), _mm_mul_ps(_mm_loadu_ps(d + i), w3)));
    const __m128i n = _mm_cvtps_epi32(v);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(n, n), _mm_setzero_si128());
    const int32_t bytes = _mm_cvtsi128_si32(packed);
    std::memcpy(dst + i, &bytes, 4);
  }
  cubic_vpass_scalar<uint8_t, float, CubicRound<uint8_t>>(dst + i, count - i, rowWeight, a + i,
                                                          b + i, c + i, d + i);
}

}  // namespace kresize
