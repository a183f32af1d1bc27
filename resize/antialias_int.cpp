// The all-integer antialias pass of 8-bit four-channel pictures: planning
// (are the weights small integers over powers of two, does the work area
// hold the pass), the scalar steps and the walk over the destination rows.
#include "resize/antialias_int.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace kresize {

int32_t aa_dyadic_shift(const float* w, int32_t count, int32_t stride, int32_t taps,
                        int32_t maxShift) {
  // Products with powers of two up to 2^15 are exact in double.
  int32_t shift = 0;
  double scale = 1;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t k = 0; k < taps; ++k) {
      double v = double(w[ptrdiff_t(i) * stride + k]) * scale;
      if (!std::isfinite(v)) return -1;
      while (v != std::trunc(v)) {
        if (++shift > maxShift) return -1;
        v *= 2;
        scale *= 2;
      }
    }
  return shift;
}

void aa_consecutive_columns(int32_t dstWidth, int32_t stride, int32_t taps,
                            const int32_t* columnIdx, const float* columnW, int32_t pairCount,
                            int32_t lastIdx, int32_t* first, int32_t* end) {
  // The pixels of weight 0, the padding of an odd count included, add
  // nothing, wherever they lie.
  const auto consecutive = [&](int32_t i) {
    const int32_t* idx = columnIdx + ptrdiff_t(i) * stride;
    const float* w = columnW + ptrdiff_t(i) * stride;
    for (int32_t k = 1; k < taps; ++k)
      if (w[k] != 0 && idx[k] != idx[0] + 4 * k) return false;
    return idx[0] + 4 * (2 * pairCount - 1) <= lastIdx;
  };
  int32_t f = 0;
  while (f < dstWidth && !consecutive(f)) ++f;
  int32_t e = f;
  while (e < dstWidth && consecutive(e)) ++e;
  *first = f;
  *end = e;
}

int64_t aa_largest_sum(const float* w, int32_t count, int32_t stride, int32_t taps, int32_t shift,
                    double limit) {
  const double scale = double(int64_t(1) << shift);
  int64_t largest = 0;
  for (int32_t i = 0; i < count; ++i) {
    int64_t sum = 0;
    for (int32_t k = 0; k < taps; ++k) {
      const double v = std::fabs(double(w[ptrdiff_t(i) * stride + k]) * scale);
      if (v > limit) return -1;
      sum += int64_t(v);
    }
    largest = std::max(largest, sum);
  }
  return largest;
}

int32_t aa_weight_pair(const float* w, int32_t m, int32_t taps, int32_t shift) {
  int32_t half[2] = {0, 0};
  for (int32_t h = 0; h < 2 && 2 * m + h < taps; ++h)
    half[h] = int32_t(double(w[2 * m + h]) * double(int64_t(1) << shift));
  return int32_t(uint32_t(uint16_t(half[0])) | uint32_t(uint16_t(half[1])) << 16);
}

void resize_aa_int_vertical_8u(const uint8_t* const* rows, const int8_t* weights, int32_t taps,
                               int16_t* out, int32_t count) {
  for (int32_t n = 0; n < count; ++n) {
    int32_t v = 0;
    for (int32_t k = 0; k < taps; ++k) v += rows[k][n] * weights[k];
    out[n] = int16_t(v);
  }
}

void resize_aa_int_columns_8u_c4(const int16_t* v, uint8_t* dst, const AntialiasIntColumns& c,
                                 int32_t from, int32_t to) {
  const int32_t half = c.shift > 0 ? 1 << (c.shift - 1) : 0;
  for (int32_t i = from; i < to; ++i) {
    const int32_t* idx = c.idx + ptrdiff_t(i) * c.stride;
    const int32_t* pw = c.pairs + ptrdiff_t(i) * c.pairCount;
    for (int32_t e = 0; e < 4; ++e) {
      int32_t sum = 0;
      // Taps of weight 0 (a last odd tap's partner included) are not read:
      // the row sum need not reach them.
      for (int32_t m = 0; m < c.pairCount; ++m) {
        const int32_t w0 = int16_t(pw[m] & 0xffff), w1 = pw[m] >> 16;
        if (w0) sum += v[idx[2 * m] - c.base + e] * w0;
        if (w1) sum += v[idx[2 * m + 1] - c.base + e] * w1;
      }
      dst[ptrdiff_t(i) * 4 + e] = uint8_t(std::clamp((sum + half) >> c.shift, 0, 255));
    }
  }
}

void resize_aa_int_horizontal_8u_c4(const int16_t* v, uint8_t* dst,
                                    const AntialiasIntColumns& c) {
  resize_aa_int_columns_8u_c4(v, dst, c, 0, c.dstWidth);
}

int32_t aa_uniform_step(const AntialiasIntColumns& c) {
  if (c.endColumn - c.firstColumn < 2 || c.pairCount > kUniformPairs) return 0;
  const int32_t* idx = c.idx + ptrdiff_t(c.firstColumn) * c.stride;
  const int32_t* pw = c.pairs + ptrdiff_t(c.firstColumn) * c.pairCount;
  const int32_t step = idx[c.stride] - idx[0];
  for (int32_t i = c.firstColumn + 1; i < c.endColumn; ++i) {
    const int32_t at = i - c.firstColumn;
    if (idx[ptrdiff_t(at) * c.stride] - idx[ptrdiff_t(at - 1) * c.stride] != step) return 0;
    for (int32_t m = 0; m < c.pairCount; ++m)
      if (pw[ptrdiff_t(at) * c.pairCount + m] != pw[m]) return 0;
  }
  return step;
}

constinit const LevelTable<Antialias8uIntSteps> antialias_8u_int_steps = level_table(
    Antialias8uIntSteps{resize_aa_int_vertical_8u_sse2, resize_aa_int_horizontal_8u_c4_sse2},
    CPU_LEVEL_AVX2,
    Antialias8uIntSteps{resize_aa_int_vertical_8u_avx2, resize_aa_int_horizontal_8u_c4_avx2});

namespace {

// Bounds of the integer pass (see antialias_int.h).
constexpr int32_t kMaxColumnShift = 15;  // column weights below 2^15
constexpr int32_t kMaxRowShift = 7;      // row weights fit in int8
constexpr int32_t kMaxRowSum = 128;      // 255 x 128 fits in int16
constexpr int64_t kExactBelow = int64_t(1) << 24;
// Non-zero row taps of one destination row at most (each |R| >= 1).
constexpr int32_t kMaxRows = kMaxRowSum;
static_assert(kMaxRows <= 2 * kMaxRowPairs);

// Columns [first, end) read source bytes [lo, hi) of a row.
struct IntChunk {
  int32_t first, end, lo, hi;
};
// Chunks at most: a row sum of 512 columns' bytes stays in the first-level
// cache; wider pictures take longer chunks.
constexpr int32_t kMaxChunks = 32;
constexpr int32_t kChunkColumns = 512;

// The bytes column i reads: a consecutive column all of its pairs (a last
// odd tap reads one pixel more), another its taps of non-zero weight
// (lo == hi: none).
void column_reach(const AntialiasIntColumns& c, int32_t i, int32_t* lo, int32_t* hi) {
  const int32_t* idx = c.idx + ptrdiff_t(i) * c.stride;
  if (i >= c.firstColumn && i < c.endColumn) {
    *lo = idx[0];
    *hi = idx[0] + 8 * c.pairCount;
    return;
  }
  const int32_t* pw = c.pairs + ptrdiff_t(i) * c.pairCount;
  *lo = INT32_MAX;
  *hi = INT32_MIN;
  for (int32_t k = 0; k < c.taps; ++k)
    if (k % 2 ? pw[k / 2] >> 16 : int16_t(pw[k / 2] & 0xffff)) {
      *lo = std::min(*lo, idx[k]);
      *hi = std::max(*hi, idx[k] + 4);
    }
  if (*lo > *hi) *lo = *hi = 0;
}

// Splits the columns into chunks whose row sums fit `room` values; 0 when
// one column does not fit or more than kMaxChunks would be needed.
int32_t plan_chunks(const AntialiasIntColumns& c, int64_t room, IntChunk* chunks) {
  const int32_t target = std::max(kChunkColumns, (c.dstWidth + kMaxChunks - 1) / kMaxChunks);
  int32_t count = 0;
  for (int32_t i = 0; i < c.dstWidth; ++count) {
    if (count == kMaxChunks) return 0;
    IntChunk ch{i, i, 0, 0};
    for (; ch.end < c.dstWidth && ch.end - ch.first < target; ++ch.end) {
      int32_t lo = 0, hi = 0;
      column_reach(c, ch.end, &lo, &hi);
      if (lo == hi) lo = ch.lo, hi = ch.hi;  // reads nothing
      else if (ch.lo != ch.hi) lo = std::min(lo, ch.lo), hi = std::max(hi, ch.hi);
      if (int64_t(hi) - lo > room) break;
      ch.lo = lo;
      ch.hi = hi;
    }
    if (ch.end == ch.first) return 0;
    chunks[count] = ch;
    i = ch.end;
  }
  return count;
}

// The columns of one chunk, over its row sum.
AntialiasIntColumns chunk_columns(const AntialiasIntColumns& c, const IntChunk& ch) {
  AntialiasIntColumns k = c;
  k.idx += ptrdiff_t(ch.first) * c.stride;
  k.pairs += ptrdiff_t(ch.first) * c.pairCount;
  k.dstWidth = ch.end - ch.first;
  k.firstColumn = std::clamp(c.firstColumn - ch.first, 0, k.dstWidth);
  k.endColumn = std::clamp(c.endColumn - ch.first, k.firstColumn, k.dstWidth);
  k.base = ch.lo;
  return k;
}

}  // namespace

bool resize_aa_int_8u_c4(const uint8_t* src, uint8_t* dst, int32_t srcStep, int32_t dstStep,
                         int32_t dstWidth, int32_t dstHeight, int32_t columnTaps, int32_t taps,
                         int32_t rowTaps, const int32_t* columnIdx, const int32_t* rowIdx,
                         const float* columnW, const float* rowW,
                         const AntialiasWork<float>& work) {
  if (taps <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
  const int32_t cs = aa_dyadic_shift(columnW, dstWidth, columnTaps, taps, kMaxColumnShift);
  const int32_t rs = aa_dyadic_shift(rowW, dstHeight, rowTaps, rowTaps, kMaxRowShift);
  if (cs < 0 || rs < 0) return false;
  const int64_t columnSum = aa_largest_sum(columnW, dstWidth, columnTaps, taps, cs, 32767);
  const int64_t rowSum = aa_largest_sum(rowW, dstHeight, rowTaps, rowTaps, rs, 127);
  if (columnSum < 0 || rowSum < 0 || rowSum > kMaxRowSum ||
      255 * columnSum * rowSum >= kExactBelow)
    return false;

  // The pair weights first in the work area, then one row sum per chunk of
  // columns over the source bytes those columns read.
  int32_t lastIdx = 0;
  for (int32_t i = 0; i < dstWidth; ++i)
    for (int32_t k = 0; k < taps; ++k)
      lastIdx = std::max(lastIdx, columnIdx[ptrdiff_t(i) * columnTaps + k]);
  const int32_t pairCount = (taps + 1) / 2;
  const int64_t pairBytes = (int64_t(dstWidth) * pairCount * 4 + 15) & ~int64_t(15);
  const int64_t room = int64_t(work.rowCount) * dstWidth * 4 * int64_t(sizeof(float));
  if (pairBytes >= room) return false;
  auto* pairs = reinterpret_cast<int32_t*>(work.rows);
  auto* v = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(work.rows) + pairBytes);
  for (int32_t i = 0; i < dstWidth; ++i)
    for (int32_t m = 0; m < pairCount; ++m)
      pairs[ptrdiff_t(i) * pairCount + m] =
          aa_weight_pair(columnW + ptrdiff_t(i) * columnTaps, m, taps, cs);
  AntialiasIntColumns c{columnIdx, pairs, columnTaps, taps, pairCount, dstWidth, 0, 0, 0,
                        cs + rs, 0};
  aa_consecutive_columns(dstWidth, columnTaps, taps, columnIdx, columnW, pairCount, lastIdx,
                         &c.firstColumn, &c.endColumn);
  c.step = aa_uniform_step(c);
  IntChunk chunks[kMaxChunks];
  const int32_t chunkCount = plan_chunks(c, (room - pairBytes) / 2, chunks);
  if (chunkCount == 0) return false;

  const Antialias8uIntSteps& s = for_this_cpu(antialias_8u_int_steps);
  for (int32_t j = 0; j < dstHeight; ++j) {
    const uint8_t* rows[kMaxRows];
    const uint8_t* at[kMaxRows];
    int8_t weights[kMaxRows];
    int32_t n = 0;
    for (int32_t k = 0; k < rowTaps; ++k) {
      const float w = rowW[ptrdiff_t(j) * rowTaps + k];
      if (w == 0) continue;
      rows[n] = src + ptrdiff_t(rowIdx[ptrdiff_t(j) * rowTaps + k] / 4) * srcStep;
      weights[n++] = int8_t(double(w) * double(1 << rs));
    }
    for (int32_t h = 0; h < chunkCount; ++h) {
      const IntChunk& ch = chunks[h];
      for (int32_t k = 0; k < n; ++k) at[k] = rows[k] + ch.lo;
      s.vertical(at, weights, n, v, ch.hi - ch.lo);
      s.horizontal(v, dst + ptrdiff_t(j) * dstStep + ptrdiff_t(ch.first) * 4, chunk_columns(c, ch));
    }
  }
  // Leave the ring as the float pass expects it: no slot holds a row.
  for (int32_t r = 0; r < work.rowCount; ++r) work.heldRows[r] = -1;
  return true;
}

}  // namespace kresize
