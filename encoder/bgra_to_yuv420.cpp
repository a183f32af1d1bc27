#include "bgra_to_yuv420.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velto {
namespace {

// Coefficients in units of 2^-15, limited range (219 luma and 224 chroma steps).
constexpr int kShift = 15;
constexpr int kYR = 8414, kYG = 16519, kYB = 3208;
constexpr int kUR = -4857, kUG = -9535, kUB = 14392;
constexpr int kVR = 14392, kVG = -12052, kVB = -2340;

// The row loops are built for the baseline and for AVX2, chosen at load.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELTO_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VELTO_ROW_LOOP
#endif

VELTO_ROW_LOOP void luma_row(const uint8_t* src, uint8_t* y, int width) {
  constexpr int round = (16 << kShift) + (1 << (kShift - 1));
  for (int x = 0; x < width; ++x) {
    const int b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
    y[x] = static_cast<uint8_t>((kYR * r + kYG * g + kYB * b + round) >> kShift);
  }
}

// Chroma of each horizontal pixel pair of one row, unrounded (sum of the pair).
VELTO_ROW_LOOP void chroma_row(const uint8_t* src, int32_t* u, int32_t* v, int half_width) {
  for (int x = 0; x < half_width; ++x) {
    const uint8_t* p = src + 8 * x;
    const int b = p[0] + p[4], g = p[1] + p[5], r = p[2] + p[6];
    u[x] = kUR * r + kUG * g + kUB * b;
    v[x] = kVR * r + kVG * g + kVB * b;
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

}  // namespace

void bgra_to_yuv420(const uint8_t* bgra, int width, int height, uint8_t* const planes[3], const int steps[3]) {
  const int half = width / 2;
  const size_t stride = static_cast<size_t>(width) * 4;
  // Pair chroma of the last four source rows, indexed by row & 3.
  std::vector<int32_t> ring(static_cast<size_t>(half) * 8);
  auto u_row = [&](int r) { return ring.data() + static_cast<size_t>(r & 3) * half; };
  auto v_row = [&](int r) { return ring.data() + static_cast<size_t>(4 + (r & 3)) * half; };
  int done = 0;  // source rows converted so far
  for (int j = 0; j < height / 2; ++j) {
    // Output chroma row j sits between source rows 2j and 2j+1 and takes
    // rows 2j-1 .. 2j+2, clamped at the picture's edges.
    for (const int last = std::min(2 * j + 2, height - 1); done <= last; ++done) {
      const uint8_t* src = bgra + static_cast<size_t>(done) * stride;
      luma_row(src, planes[0] + static_cast<ptrdiff_t>(done) * steps[0], width);
      chroma_row(src, u_row(done), v_row(done), half);
    }
    const int rows[4] = {std::max(2 * j - 1, 0), 2 * j, 2 * j + 1, std::min(2 * j + 2, height - 1)};
    const int32_t* u[4] = {u_row(rows[0]), u_row(rows[1]), u_row(rows[2]), u_row(rows[3])};
    const int32_t* v[4] = {v_row(rows[0]), v_row(rows[1]), v_row(rows[2]), v_row(rows[3])};
    filter_column(u, planes[1] + static_cast<ptrdiff_t>(j) * steps[1], half);
    filter_column(v, planes[2] + static_cast<ptrdiff_t>(j) * steps[2], half);
  }
}

}  // namespace velto
