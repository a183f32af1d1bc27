// AVX2 forms of the 8-bit linear passes, used when the processor has AVX2.
// Same multiply-adds as the SSE2 forms, two columns (or sixteen elements) per
// 256-bit operation, so the results are the same bits. This file is built
// with -mavx2; it calls no inline function shared with other files (the
// remainders go to the SSE2 forms) so no AVX2 code leaks into them.
#include <immintrin.h>

#include <cstdint>

#include "resize/linear_rows.h"

namespace kresize {
namespace {

// Asks for the line 2 KiB ahead of p. The source and destination pictures
// are usually in no cache (another process wrote the source, the destination
// was last touched a ring turn ago); the hardware prefetcher stops at each
// 4 KiB page and starts again only after misses, so the passes stay this far
// ahead themselves (into the next row at a row's end). The address is only a
// hint: past the picture nothing is read.
inline void prefetch_ahead(const void* p) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + 2048), _MM_HINT_T0);
}

// Four columns' taps (8 bytes each) as 16-bit [l0 r0 l1 r1 l2 r2 l3 r3]:
// lane 0 holds columns 0 and 1, lane 1 columns 2 and 3; `first` gets columns
// 0 and 2, `second` columns 1 and 3.
inline void taps4(const uint8_t* row, const int32_t* index, __m256i* first, __m256i* second) {
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                              0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i a = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[0])),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[1])));
  const __m128i b = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[2])),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[3])));
  const __m256i v =
      _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), interleave);
  *first = _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
  *second = _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
}

// Weight pairs of four columns, spread to match taps4.
inline void weights4(const Q14Pair* w, __m256i* first, __m256i* second) {
  const __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
  *first = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
  *second = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
}

// Sixteen work values (four columns) of one row, in column order.
inline __m256i hsum4(__m256i t0, __m256i t1, __m256i w0, __m256i w1) {
  const __m256i round = _mm256_set1_epi32(128);
  const __m256i s0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(t0, w0), round), 8);
  const __m256i s1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(t1, w1), round), 8);
  return _mm256_packs_epi32(s0, s1);
}

}  // namespace

void resize_linear_hpass_8u_c4_avx2(const uint8_t* srcRow, int32_t width,
                                    const int32_t* columnIndices, const Q14Pair* columnWeights,
                                    int16_t* out) {
  int32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    __m256i w0, w1, t0, t1;
    weights4(columnWeights + j, &w0, &w1);
    prefetch_ahead(srcRow + columnIndices[j]);
    taps4(srcRow, columnIndices + j, &t0, &t1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * j), hsum4(t0, t1, w0, w1));
  }
  if (j < width)
    resize_linear_hpass_8u_c4(srcRow, width - j, columnIndices + j, columnWeights + j, out + 4 * j);
}

void resize_linear_hpass_8u_c4_pair_avx2(const uint8_t* upperRow, const uint8_t* lowerRow,
                                         int32_t width, const int32_t* columnIndices,
                                         const Q14Pair* columnWeights, int16_t* upper,
                                         int16_t* lower) {
  int32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    __m256i w0, w1, u0, u1, l0, l1;
    weights4(columnWeights + j, &w0, &w1);
    prefetch_ahead(upperRow + columnIndices[j]);
    prefetch_ahead(lowerRow + columnIndices[j]);
    taps4(upperRow, columnIndices + j, &u0, &u1);
    taps4(lowerRow, columnIndices + j, &l0, &l1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(upper + 4 * j), hsum4(u0, u1, w0, w1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lower + 4 * j), hsum4(l0, l1, w0, w1));
  }
  if (j < width)
    resize_linear_hpass_8u_c4_pair(upperRow, lowerRow, width - j, columnIndices + j,
                                   columnWeights + j, upper + 4 * j, lower + 4 * j);
}

namespace {
// Sixteen work values of each row into sixteen int16 results.
inline __m256i vblend16(const int16_t* a, const int16_t* b, __m256i w) {
  const __m256i round = _mm256_set1_epi32(0x80000);
  const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), w);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), w);
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, round), 20),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, round), 20));
}
}  // namespace

void resize_linear_vpass_8u_avx2(uint8_t* dst, int32_t count, int32_t weight, const int16_t* a,
                                 const int16_t* b) {
  const __m256i w =
      _mm256_set1_epi32(int32_t(uint32_t(weight) << 16 | uint32_t(0x4000 - weight)));
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    prefetch_ahead(dst + i);
    const __m256i r = _mm256_packus_epi16(vblend16(a + i, b + i, w), vblend16(a + i + 16, b + i + 16, w));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute4x64_epi64(r, 0xD8));
  }
  if (i < count) resize_linear_vpass_8u(dst + i, count - i, weight, a + i, b + i);
}

}  // namespace kresize
