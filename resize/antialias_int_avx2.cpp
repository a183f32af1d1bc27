// AVX2 forms of the integer antialias steps, used when the processor has
// AVX2: row sums with byte multiply-adds over pairs of rows, column sums
// with 16-bit multiply-adds over pairs of pixels, two columns per vector.
// Integer sums are exact in any order, so the bits are the scalar steps'.
// Built with -mavx2; it calls no inline function shared with other files.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "resize/antialias_int.h"

namespace kresize {

namespace {

// Row sums over `pairs` pairs of rows (P > 0: that many, known when
// compiled), 32 values at a time; returns the values done. A byte pair
// (a, b) times (wa, wb) gives a x wa + b x wb in 16 bits, never saturated
// (|wa| + |wb| <= 128, so below 2^15).
template <int P>
int32_t row_pairs(const uint8_t* const* rows, const __m256i* w, int32_t pairs, int32_t taps,
                  int16_t* out, int32_t count) {
  if constexpr (P > 0) pairs = P;
  const __m256i z = _mm256_setzero_si256();
  int32_t n = 0;
  for (; n + 32 <= count; n += 32) {
    __m256i lo = z, hi = z;  // bytes 0-7 and 16-23, 8-15 and 24-31
    for (int32_t m = 0; m < pairs; ++m) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * m] + n));
      const __m256i b =
          2 * m + 1 < taps
              ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * m + 1] + n))
              : z;
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w[m]));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w[m]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n),
                        _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n + 16),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return n;
}

}  // namespace

void resize_aa_int_vertical_8u_avx2(const uint8_t* const* rows, const int8_t* weights,
                                    int32_t taps, int16_t* out, int32_t count) {
  // The weights of each pair once, for the whole row (a last odd row pairs
  // with weight 0).
  const int32_t pairCount = (taps + 1) / 2;
  __m256i w[kMaxRowPairs];
  for (int32_t m = 0; m < pairCount; ++m) {
    const uint8_t b = 2 * m + 1 < taps ? uint8_t(weights[2 * m + 1]) : 0;
    w[m] = _mm256_set1_epi16(int16_t(uint8_t(weights[2 * m]) | uint16_t(b) << 8));
  }
  int32_t n;
  switch (pairCount) {
    case 1: n = row_pairs<1>(rows, w, pairCount, taps, out, count); break;
    case 2: n = row_pairs<2>(rows, w, pairCount, taps, out, count); break;
    case 3: n = row_pairs<3>(rows, w, pairCount, taps, out, count); break;
    default: n = row_pairs<0>(rows, w, pairCount, taps, out, count);
  }
  for (; n < count; ++n) {
    int32_t v = 0;
    for (int32_t k = 0; k < taps; ++k) v += rows[k][n] * weights[k];
    out[n] = int16_t(v);
  }
}

namespace {

// Two pixels (a b) as a0 b0 a1 b1 a2 b2 a3 b3, of column i in the low lane
// and of column i + 1 in the high lane.
inline __m256i pixel_pairs(const int16_t* p, const int16_t* q) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                         0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i x = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
  return _mm256_shuffle_epi8(x, order);
}

// The 32-bit sums of columns i (low lane) and j (high lane).
inline __m256i column_pair(const int16_t* v, const AntialiasIntColumns& c, int32_t i,
                           int32_t j) {
  const int16_t* p = v + (c.idx[ptrdiff_t(i) * c.stride] - c.base);
  const int16_t* q = v + (c.idx[ptrdiff_t(j) * c.stride] - c.base);
  const int32_t* pw = c.pairs + ptrdiff_t(i) * c.pairCount;
  const int32_t* qw = c.pairs + ptrdiff_t(j) * c.pairCount;
  __m256i sum = _mm256_setzero_si256();
  for (int32_t m = 0; m < c.pairCount; ++m) {
    const __m256i w =
        _mm256_inserti128_si256(_mm256_set1_epi32(pw[m]), _mm_set1_epi32(qw[m]), 1);
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pixel_pairs(p + 8 * m, q + 8 * m), w));
  }
  return sum;
}

// Columns i and i + 1 of a uniform run: the weights w[m] of every column,
// column i + 1 `step` bytes after column i (one load when that is the
// next pair).
template <bool Adjacent, int PC>
inline __m256i uniform_pair(const int16_t* p, int32_t step, const __m256i* w, int32_t pc) {
  if constexpr (PC > 0) pc = PC;
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                         0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  __m256i sum = _mm256_setzero_si256();
  for (int32_t m = 0; m < pc; ++m) {
    const __m256i x =
        Adjacent ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * m))
                 : _mm256_inserti128_si256(
                       _mm256_castsi128_si256(
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * m))),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + step + 8 * m)), 1);
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(x, order), w[m]));
  }
  return sum;
}

// Rounds the sums of columns (i, i + 1) and (i + 2, i + 3) and stores
// their 16 bytes: packed to 16 bits as i, i + 2 | i + 1, i + 3, put in
// order, packed to bytes.
inline void store_four(__m256i a, __m256i b, __m256i half, __m128i shift, uint8_t* out) {
  a = _mm256_sra_epi32(_mm256_add_epi32(a, half), shift);
  b = _mm256_sra_epi32(_mm256_add_epi32(b, half), shift);
  const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
}

template <bool Adjacent, int PC>
int32_t uniform_columns(const int16_t* v, uint8_t* dst, const AntialiasIntColumns& c,
                        __m256i half, __m128i shift) {
  __m256i w[kUniformPairs];
  for (int32_t m = 0; m < c.pairCount; ++m)
    w[m] = _mm256_set1_epi32(c.pairs[ptrdiff_t(c.firstColumn) * c.pairCount + m]);
  const int16_t* p = v + (c.idx[ptrdiff_t(c.firstColumn) * c.stride] - c.base);
  const ptrdiff_t step = c.step;
  int32_t i = c.firstColumn;
  for (; i + 4 <= c.endColumn; i += 4, p += 4 * step)
    store_four(uniform_pair<Adjacent, PC>(p, c.step, w, c.pairCount),
               uniform_pair<Adjacent, PC>(p + 2 * step, c.step, w, c.pairCount), half, shift,
               dst + ptrdiff_t(i) * 4);
  return i;
}

}  // namespace

void resize_aa_int_horizontal_8u_c4_avx2(const int16_t* v, uint8_t* dst,
                                         const AntialiasIntColumns& c) {
  resize_aa_int_columns_8u_c4(v, dst, c, 0, c.firstColumn);
  const __m256i half = _mm256_set1_epi32(c.shift > 0 ? 1 << (c.shift - 1) : 0);
  const __m128i shift = _mm_cvtsi32_si128(c.shift);
  int32_t i = c.firstColumn;
  if (c.step == 8 && c.pairCount == 2)
    i = uniform_columns<true, 2>(v, dst, c, half, shift);
  else if (c.step == 8 && c.pairCount == 4)
    i = uniform_columns<true, 4>(v, dst, c, half, shift);
  else if (c.step == 8)
    i = uniform_columns<true, 0>(v, dst, c, half, shift);
  else if (c.step != 0)
    i = uniform_columns<false, 0>(v, dst, c, half, shift);
  else
    for (; i + 4 <= c.endColumn; i += 4)
      store_four(column_pair(v, c, i, i + 1), column_pair(v, c, i + 2, i + 3), half, shift,
                 dst + ptrdiff_t(i) * 4);
  // The last consecutive columns one at a time (the low lane of a pair).
  for (; i < c.endColumn; ++i) {
    const __m256i q = column_pair(v, c, i, i);
    const __m128i r = _mm_sra_epi32(_mm_add_epi32(_mm256_castsi256_si128(q),
                                                  _mm256_castsi256_si128(half)),
                                    shift);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r, r), r));
    std::memcpy(dst + ptrdiff_t(i) * 4, &bytes, 4);
  }
  resize_aa_int_columns_8u_c4(v, dst, c, i, c.dstWidth);
}

}  // namespace kresize
