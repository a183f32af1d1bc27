// SSE2 forms of the 8-bit linear passes. Both use one multiply-add of 16-bit
// weight pairs against interleaved 16-bit taps, exactly the Q14 arithmetic of
// LinearQ14.
#include <emmintrin.h>

#include <cstring>

#include "resize/linear_rows.h"

namespace kresize {
namespace {

// Copies the pair's four bytes through memcpy, so no alignment or aliasing rule is broken. The
// pair's first half lands in the low 16 bits, which the multiply-add applies to the left tap.
inline int32_t load_pair(const Q14Pair* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Left and right tap pixels (8 bytes from c) as 16-bit [l0 r0 l1 r1 l2 r2 l3 r3].
inline __m128i interleaved_taps(const uint8_t* p) {
  __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  // The shift brings the right pixel's four bytes down beside the left pixel's. Widening with
  // zeros then keeps taps of 0 to 255 non-negative for the signed multiply. The load takes just 8
  // bytes, so nothing beyond the right pixel is read.
  v = _mm_unpacklo_epi8(v, _mm_srli_epi64(v, 32));
  return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

inline __m128i hsum(const uint8_t* p, const Q14Pair* w) {
  __m128i s = _mm_madd_epi16(interleaved_taps(p), _mm_set1_epi32(load_pair(w)));
  // Rounds away 8 of the 14 fraction bits; the 6 that stay let the sum fit int16. Taps 100 and 200
  // with weights 12288 and 4096 give 2048000, then 8000, which is 125 * 64.
  return _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32(128)), 8);
}

}  // namespace

// out must be 16-byte aligned because both loops use aligned stores. Four columns fill 32 bytes
// and two fill 16, so the alignment holds from step to step, also when the AVX2 form hands over
// its remainder after a multiple of four columns.
void resize_linear_hpass_8u_c4(const uint8_t* srcRow, int32_t width, const int32_t* columnIndices,
                               const Q14Pair* columnWeights, int16_t* out) {
  int32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    __m128i s0 = hsum(srcRow + columnIndices[j], columnWeights + j);
    __m128i s1 = hsum(srcRow + columnIndices[j + 1], columnWeights + j + 1);
    __m128i s2 = hsum(srcRow + columnIndices[j + 2], columnWeights + j + 2);
    __m128i s3 = hsum(srcRow + columnIndices[j + 3], columnWeights + j + 3);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packs_epi32(s0, s1));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * j + 8), _mm_packs_epi32(s2, s3));
  }
  for (; j + 2 <= width; j += 2) {
    __m128i s0 = hsum(srcRow + columnIndices[j], columnWeights + j);
    __m128i s1 = hsum(srcRow + columnIndices[j + 1], columnWeights + j + 1);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packs_epi32(s0, s1));
  }
  // A last odd column stores only 8 bytes, so nothing past the row's end is written.
  if (j < width) {
    __m128i s0 = hsum(srcRow + columnIndices[j], columnWeights + j);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packs_epi32(s0, s0));
  }
}

void resize_linear_hpass_8u_c4_pair(const uint8_t* upperRow, const uint8_t* lowerRow,
                                    int32_t width, const int32_t* columnIndices,
                                    const Q14Pair* columnWeights, int16_t* upper,
                                    int16_t* lower) {
  int32_t j = 0;
  for (; j + 2 <= width; j += 2) {
    // Both rows use the same offsets and weights, so each index is read once for the two of them.
    const int32_t c0 = columnIndices[j], c1 = columnIndices[j + 1];
    __m128i u0 = hsum(upperRow + c0, columnWeights + j);
    __m128i l0 = hsum(lowerRow + c0, columnWeights + j);
    __m128i u1 = hsum(upperRow + c1, columnWeights + j + 1);
    __m128i l1 = hsum(lowerRow + c1, columnWeights + j + 1);
    _mm_store_si128(reinterpret_cast<__m128i*>(upper + 4 * j), _mm_packs_epi32(u0, u1));
    _mm_store_si128(reinterpret_cast<__m128i*>(lower + 4 * j), _mm_packs_epi32(l0, l1));
  }
  if (j < width) {
    __m128i u0 = hsum(upperRow + columnIndices[j], columnWeights + j);
    __m128i l0 = hsum(lowerRow + columnIndices[j], columnWeights + j);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(upper + 4 * j), _mm_packs_epi32(u0, u0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lower + 4 * j), _mm_packs_epi32(l0, l0));
  }
}

namespace {
inline __m128i vblend(__m128i a, __m128i b, __m128i w, __m128i round, __m128i* hi) {
  __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w);
  __m128i h = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w);
  *hi = _mm_srai_epi32(_mm_add_epi32(h, round), 20);
  // Removes the 6 fraction bits left by hsum plus the 14 of the row weight, after adding half of
  // 2^20. Work values 8000 and 4000 with weight 4096 give 114688000, which rounds to 109 (109.375
  // before rounding).
  return _mm_srai_epi32(_mm_add_epi32(lo, round), 20);
}
// Eight work values of each row into eight int16 results.
inline __m128i vblend8(const int16_t* a, const int16_t* b, __m128i w, __m128i round) {
  __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  __m128i hi;
  __m128i lo = vblend(va, vb, w, round, &hi);
  return _mm_packs_epi32(lo, hi);
}
}  // namespace

void resize_linear_vpass_8u(uint8_t* dst, int32_t count, int32_t weight, const int16_t* a,
                            const int16_t* b) {
  // The low half multiplies a and the high half b, so weight is the share of b: 0 yields row a
  // alone, 0x4000 row b alone. The range is 0 to 0x4000, which keeps both halves non-negative as
  // int16.
  const __m128i w = _mm_set1_epi32(int32_t(uint32_t(weight) << 16 | uint32_t(0x4000 - weight)));
  const __m128i round = _mm_set1_epi32(0x80000);
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m128i r0 = _mm_packus_epi16(vblend8(a + i, b + i, w, round),
                                  vblend8(a + i + 8, b + i + 8, w, round));
    __m128i r1 = _mm_packus_epi16(vblend8(a + i + 16, b + i + 16, w, round),
                                  vblend8(a + i + 24, b + i + 24, w, round));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), r1);
  }
  for (; i + 8 <= count; i += 8) {
    __m128i r = vblend8(a + i, b + i, w, round);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(r, r));
  }
  // The last one to seven elements go one by one, so no byte past count is touched. This scalar
  // form must round as vblend does, or a row's end would differ from its middle.
  for (; i < count; ++i) dst[i] = LinearQ14::vertical(a[i], b[i], uint16_t(weight));
}

}  // namespace kresize
