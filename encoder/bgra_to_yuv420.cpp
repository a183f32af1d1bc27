#include "bgra_to_yuv420.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELTO_HAVE_AVX2_FORM 1
#endif

namespace velto {
namespace {

// Coefficients in units of 2^-15, limited range (219 luma and 224 chroma
// steps); each chroma row sums to 0, so greys have no colour.
constexpr int kShift = 15;
struct Coefficients {
  int yr, yg, yb;
  int ur, ug, ub;
  int vr, vg, vb;
};
constexpr Coefficients kBt601{8414, 16519, 3208, -4857, -9535, 14392, 14392, -12052, -2340};
constexpr Coefficients kBt709{5983, 20127, 2032, -3298, -11094, 14392, 14392, -13073, -1319};
static_assert(kBt601.ur + kBt601.ug + kBt601.ub == 0 && kBt601.vr + kBt601.vg + kBt601.vb == 0);
static_assert(kBt709.ur + kBt709.ug + kBt709.ub == 0 && kBt709.vr + kBt709.vg + kBt709.vb == 0);

const Coefficients& coefficients_of(YuvMatrix matrix) { return matrix == YuvMatrix::bt709 ? kBt709 : kBt601; }

// The row loops are built for the baseline and for AVX2, chosen at load.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELTO_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VELTO_ROW_LOOP
#endif

VELTO_ROW_LOOP void luma_row(const Coefficients& k, const uint8_t* src, uint8_t* y, int width) {
  constexpr int round = (16 << kShift) + (1 << (kShift - 1));
  const int kr = k.yr, kg = k.yg, kb = k.yb;
  for (int x = 0; x < width; ++x) {
    const int b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
    y[x] = static_cast<uint8_t>((kr * r + kg * g + kb * b + round) >> kShift);
  }
}

// Chroma of each horizontal pixel pair of one row, unrounded (sum of the pair).
VELTO_ROW_LOOP void chroma_row(const Coefficients& k, const uint8_t* src, int32_t* u, int32_t* v, int half_width) {
  const int ur = k.ur, ug = k.ug, ub = k.ub, vr = k.vr, vg = k.vg, vb = k.vb;
  for (int x = 0; x < half_width; ++x) {
    const uint8_t* p = src + 8 * x;
    const int b = p[0] + p[4], g = p[1] + p[5], r = p[2] + p[6];
    u[x] = ur * r + ug * g + ub * b;
    v[x] = vr * r + vg * g + vb * b;
  }
}

VELTO_ROW_LOOP void filter_column(const int32_t* const rows[4], uint8_t* out, int half_width) {
  // Pair sum (x2) and the 1 3 3 1 taps (x8): 4 more bits than one pixel.
  constexpr int shift = kShift + 4;
  constexpr int round = (128 << shift) + (1 << (shift - 1));
  for (int x = 0; x < half_width; ++x) {
    const int sum = rows[0][x] + 3 * (rows[1][x] + rows[2][x]) + rows[3][x];
    out[x] = static_cast<uint8_t>((sum + round) >> shift);
  }
}

struct RowLoops {
  void (*luma)(const Coefficients& k, const uint8_t* src, uint8_t* y, int width);
  void (*chroma)(const Coefficients& k, const uint8_t* src, int32_t* u, int32_t* v, int half_width);
  void (*filter)(const int32_t* const rows[4], uint8_t* out, int half_width);
};

#ifdef VELTO_HAVE_AVX2_FORM
// The same arithmetic as the loops above, 32 (luma) or 8 (chroma) results a
// step, the remainder by the loops above: bit for bit the same output.
#define VELTO_AVX2 __attribute__((target("avx2")))

// Packs four vectors of 8 int32 values (0..255) into 32 bytes in order.
VELTO_AVX2 __m256i pack_bytes(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i words = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  return _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Luma of 8 pixels as int32, in pixel order.
VELTO_AVX2 __m256i luma_8(__m256i weights, const uint8_t* src) {
  constexpr int round = (16 << kShift) + (1 << (kShift - 1));
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), weights);
  const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), weights);
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(low, high), _mm256_set1_epi32(round)), kShift);
}

// Weights of B, G and R (and 0 for A) for each pixel of a vector.
VELTO_AVX2 __m256i pixel_weights(int b, int g, int r) {
  const short wb = static_cast<short>(b), wg = static_cast<short>(g), wr = static_cast<short>(r);
  return _mm256_setr_epi16(wb, wg, wr, 0, wb, wg, wr, 0, wb, wg, wr, 0, wb, wg, wr, 0);
}

VELTO_AVX2 void luma_row_avx2(const Coefficients& k, const uint8_t* src, uint8_t* y, int width) {
  const __m256i w = pixel_weights(k.yb, k.yg, k.yr);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const uint8_t* p = src + 4 * x;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x),
                        pack_bytes(luma_8(w, p), luma_8(w, p + 32), luma_8(w, p + 64), luma_8(w, p + 96)));
  }
  luma_row(k, src + 4 * x, y + x, width - x);
}

VELTO_AVX2 void chroma_row_avx2(const Coefficients& k, const uint8_t* src, int32_t* u, int32_t* v, int half_width) {
  // Within each 16-byte lane: B0 B1 G0 G1 R0 R1 A0 A1 of each pixel pair, so
  // that one multiply-add with ones gives the pair sums b g r a as words.
  const __m256i order = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                         7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i u_weights = pixel_weights(k.ub, k.ug, k.ur);
  const __m256i v_weights = pixel_weights(k.vb, k.vg, k.vr);
  int x = 0;
  for (; x + 8 <= half_width; x += 8) {
    const uint8_t* p = src + 8 * x;
    const __m256i sums0 = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), order), ones);
    const __m256i sums1 = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), order), ones);
    // Lanes hold pairs 0 1 4 5 | 2 3 6 7 after the horizontal add.
    const __m256i us = _mm256_hadd_epi32(_mm256_madd_epi16(sums0, u_weights), _mm256_madd_epi16(sums1, u_weights));
    const __m256i vs = _mm256_hadd_epi32(_mm256_madd_epi16(sums0, v_weights), _mm256_madd_epi16(sums1, v_weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + x), _mm256_permute4x64_epi64(us, 0xD8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x), _mm256_permute4x64_epi64(vs, 0xD8));
  }
  chroma_row(k, src + 8 * x, u + x, v + x, half_width - x);
}

VELTO_AVX2 __m256i filter_8(const int32_t* const rows[4], int x) {
  constexpr int shift = kShift + 4;
  constexpr int round = (128 << shift) + (1 << (shift - 1));
  __m256i row[4];
  for (int r = 0; r < 4; ++r) row[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + x));
  const __m256i inner = _mm256_add_epi32(row[1], row[2]);
  const __m256i sum =
      _mm256_add_epi32(_mm256_add_epi32(row[0], row[3]), _mm256_add_epi32(inner, _mm256_add_epi32(inner, inner)));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(round)), shift);
}

VELTO_AVX2 void filter_column_avx2(const int32_t* const rows[4], uint8_t* out, int half_width) {
  int x = 0;
  for (; x + 32 <= half_width; x += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        pack_bytes(filter_8(rows, x), filter_8(rows, x + 8), filter_8(rows, x + 16), filter_8(rows, x + 24)));
  }
  const int32_t* rest[4] = {rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x};
  filter_column(rest, out + x, half_width - x);
}
#endif

RowLoops portable_loops() { return RowLoops{luma_row, chroma_row, filter_column}; }

RowLoops best_loops() {
#ifdef VELTO_HAVE_AVX2_FORM
  if (__builtin_cpu_supports("avx2")) return RowLoops{luma_row_avx2, chroma_row_avx2, filter_column_avx2};
#endif
  return portable_loops();
}

void convert(const RowLoops& loops, const Coefficients& k, const uint8_t* bgra, int width, int height,
             uint8_t* const planes[3], const int steps[3]) {
  const int half = width / 2;
  const size_t stride = static_cast<size_t>(width) * 4;
  // Pair chroma of the last four source rows, indexed by row & 3. Kept from
  // picture to picture: every row is written before it is read, so it needs
  // no clearing, only room.
  thread_local std::vector<int32_t> ring;
  if (ring.size() < static_cast<size_t>(half) * 8) ring.resize(static_cast<size_t>(half) * 8);
  auto u_row = [&](int r) { return ring.data() + static_cast<size_t>(r & 3) * half; };
  auto v_row = [&](int r) { return ring.data() + static_cast<size_t>(4 + (r & 3)) * half; };
  int done = 0;  // source rows converted so far
  for (int j = 0; j < height / 2; ++j) {
    // Output chroma row j sits between source rows 2j and 2j+1 and takes
    // rows 2j-1 .. 2j+2, clamped at the picture's edges.
    for (const int last = std::min(2 * j + 2, height - 1); done <= last; ++done) {
      const uint8_t* src = bgra + static_cast<size_t>(done) * stride;
      loops.luma(k, src, planes[0] + static_cast<ptrdiff_t>(done) * steps[0], width);
      loops.chroma(k, src, u_row(done), v_row(done), half);
    }
    const int rows[4] = {std::max(2 * j - 1, 0), 2 * j, 2 * j + 1, std::min(2 * j + 2, height - 1)};
    const int32_t* u[4] = {u_row(rows[0]), u_row(rows[1]), u_row(rows[2]), u_row(rows[3])};
    const int32_t* v[4] = {v_row(rows[0]), v_row(rows[1]), v_row(rows[2]), v_row(rows[3])};
    loops.filter(u, planes[1] + static_cast<ptrdiff_t>(j) * steps[1], half);
    loops.filter(v, planes[2] + static_cast<ptrdiff_t>(j) * steps[2], half);
  }
}

}  // namespace

void bgra_to_yuv420(const uint8_t* bgra, int width, int height, uint8_t* const planes[3], const int steps[3],
                    YuvMatrix matrix) {
  static const RowLoops loops = best_loops();
  convert(loops, coefficients_of(matrix), bgra, width, height, planes, steps);
}

void bgra_to_yuv420_portable(const uint8_t* bgra, int width, int height, uint8_t* const planes[3],
                             const int steps[3], YuvMatrix matrix) {
  convert(portable_loops(), coefficients_of(matrix), bgra, width, height, planes, steps);
}

}  // namespace velto
