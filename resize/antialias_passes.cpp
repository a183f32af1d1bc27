// Antialias passes, one template over element type, weight type and channel
// layout; the named passes and stores are thin wrappers.
#include "resize/antialias_passes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "resize/antialias_int.h"
#include "resize/linear_rows.h"
#include "resize/rounding.h"

namespace kresize {
namespace {

// C channels per pixel, pixels ps values apart (C = 4: ps 4; C = 1: ps 1;
// C = 3: ps 3 or 4, the fourth value of a pixel untouched).
template <class T, class W, int C>
struct AntialiasLayout {
  // Source row resampled to the destination columns, each sum in double in
  // tap order.
  static void horizontal(const T* row, W* out, int32_t dstWidth, int32_t ps, int32_t taps,
                         const int32_t* columnIdx, const W* columnW) {
    // Here the taps are packed: the next column's taps start right after this one's, so the tap
    // count doubles as the stride.
    horizontal_taps(row, out, dstWidth, ps, taps, taps, columnIdx, columnW);
  }
  // The same with `count` taps of every column's `stride`.
  static void horizontal_taps(const T* row, W* out, int32_t dstWidth, int32_t ps, int32_t stride,
                              int32_t taps, const int32_t* columnIdx, const W* columnW) {
    for (int32_t i = 0; i < dstWidth; ++i) {
      // The indices are offsets of values within the row, already multiplied by the pixel stride,
      // so adding e reaches a channel directly.
      const int32_t* idx = columnIdx + ptrdiff_t(i) * stride;
      const W* w = columnW + ptrdiff_t(i) * stride;
      if constexpr (C == 1) {
        // Even and odd taps in two sums, then the last tap (taps is odd).
        double even = 0, odd = 0;
        int32_t k = 0;
        // With 5 taps the loop takes the pairs (0,1) and (2,3) and leaves k at 4, the last tap,
        // for the line below. An even count would leave k at taps, one past this column's entries.
        for (; k + 1 < taps; k += 2) {
          even += double(row[idx[k]]) * double(w[k]);
          odd += double(row[idx[k + 1]]) * double(w[k + 1]);
        }
        // The grouping is part of the result: double additions round, so another order of the
        // three terms could change the last bit.
        out[i] = W((even + odd) + double(row[idx[k]]) * double(w[k]));
      } else {
        for (int32_t e = 0; e < C; ++e) {
          double h = 0;
          for (int32_t k = 0; k < taps; ++k) h += double(row[idx[k] + e]) * double(w[k]);
          // The sum stays in double over the whole tap loop and is rounded to W once, here.
          out[ptrdiff_t(i) * ps + e] = W(h);
        }
      }
    }
  }

  // accumulation += work row x weight, in the precision of W.
  static void accumulate(W* acc, const W* workRow, W weight, int32_t dstWidth, int32_t ps) {
    // Three channels may sit 4 values apart, so they need the pixel loop to step over the fourth
    // value. For C = 1 and 4 the values are contiguous, and one flat loop over dstWidth x C covers
    // them.
    if constexpr (C == 3) {
      for (int32_t i = 0; i < dstWidth; ++i)
        for (int32_t e = 0; e < 3; ++e) {
          const ptrdiff_t n = ptrdiff_t(i) * ps + e;
          // Product and sum both round in W, unlike the horizontal sums in double. The order in
          // which rows are accumulated therefore shows in the bits.
          acc[n] = acc[n] + workRow[n] * weight;
        }
    } else {
      const ptrdiff_t count = ptrdiff_t(dstWidth) * C;
      for (ptrdiff_t n = 0; n < count; ++n) acc[n] = acc[n] + workRow[n] * weight;
    }
  }

  // Rounds the finished row into the element type and zeroes the sums in the same sweep. The next
  // destination row starts by adding to the accumulation row, so anything left here would leak
  // into it.
  static void store(W* acc, T* dst, int32_t dstWidth, int32_t ps) {
    for (int32_t i = 0; i < dstWidth; ++i)
      for (int32_t e = 0; e < C; ++e) {
        const ptrdiff_t n = ptrdiff_t(i) * ps + e;
        dst[n] = RoundScalar<T>::apply(double(acc[n]));
        acc[n] = 0;
      }
  }

  // Runs the generic walk with this layout's own scalar steps; run takes them as parameters and
  // fixes only the order in which they are called.
  static void pass(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t dstWidth,
                   int32_t dstHeight, int32_t ps, int32_t columnTaps, int32_t rowTaps,
                   const int32_t* columnIdx, const int32_t* rowIdx, const W* columnW,
                   const W* rowW, const AntialiasWork<W>& work) {
    run(src, dst, srcStep, dstStep, dstWidth, dstHeight, ps, columnTaps, rowTaps, columnIdx,
        rowIdx, columnW, rowW, work, horizontal, accumulate, store);
  }

  // The walk over the destination rows with the given steps.
  template <class H, class A, class S>
  static void run(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t dstWidth,
                  int32_t dstHeight, int32_t ps, int32_t columnTaps, int32_t rowTaps,
                  const int32_t* columnIdx, const int32_t* rowIdx, const W* columnW,
                  const W* rowW, const AntialiasWork<W>& work, H horizontal, A accumulate,
                  S store) {
    // The length of one ring slot in values. It uses ps rather than C, so three-channel rows 4
    // values apart keep their gaps in the work rows too.
    const ptrdiff_t rowValues = ptrdiff_t(dstWidth) * ps;
    for (int32_t j = 0; j < dstHeight; ++j) {
      const int32_t* ri = rowIdx + ptrdiff_t(j) * rowTaps;
      const W* rw = rowW + ptrdiff_t(j) * rowTaps;
      for (int32_t k = 0; k < rowTaps; ++k) {
        // Besides saving work, the skip keeps a row of weight 0 from being resampled at all, and
        // keeps an infinity or NaN in a float row from turning the sum into NaN through a product
        // with 0.
        if (rw[k] == 0) continue;
        // Row indices are stored multiplied by the pixel stride, like column indices; the division
        // gives back the row number.
        const int32_t r = ri[k] / ps;
        const int32_t slot = r % work.rowCount;
        W* workRow = work.rows + slot * rowValues;
        // Rows whose numbers are equal modulo rowCount share a slot: with 3 slots, rows 4 and 7
        // both use slot 1. Resampling 7 overwrites 4, which does no harm here because a work row
        // is accumulated as soon as it is ready; a later tap on row 4 resamples it.
        if (work.heldRows[slot] != r) {
          horizontal(src + ptrdiff_t(r) * srcStep, workRow, dstWidth, ps, columnTaps, columnIdx,
                     columnW);
          work.heldRows[slot] = r;
        }
        accumulate(work.accumulation, workRow, rw[k], dstWidth, ps);
      }
      // Runs even if all row weights were 0; the destination row then gets the rounded value of a
      // zero sum.
      store(work.accumulation, dst + ptrdiff_t(j) * dstStep, dstWidth, ps);
    }
  }
};

}  // namespace

// The four-channel pass has a macro of its own because the 8-bit one is written by hand further
// down, as resize_aa_8u_c4, and must not be defined twice. The unnamed parameter is the header's
// srcHeight, which the walk doesn't need.
#define KRESIZE_AA_PASS_C4(T, W, sfx)                                                         \
  void resize_aa_##sfx##_c4(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t,                     \
                            int32_t columnTaps, int32_t rowTaps, const int32_t* columnIdx,    \
                            const int32_t* rowIdx, const W* columnW, const W* rowW,           \
                            const AntialiasWork<W>& work) {                                   \
    AntialiasLayout<T, W, 4>::pass(src, dst, srcStep, dstStep, dstWidth, dstHeight, 4,         \
                                   columnTaps, rowTaps, columnIdx, rowIdx, columnW, rowW,     \
                                   work);                                                     \
  }
// Defines the three- and one-channel passes and all three stores. Only the c3 forms take a pixel
// stride; the others pass their channel count for it.
#define KRESIZE_AA_PASS(T, W, sfx)                                                            \
  void resize_aa_##sfx##_c3(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t,                     \
                            int32_t pixelStride, int32_t columnTaps, int32_t rowTaps,         \
                            const int32_t* columnIdx, const int32_t* rowIdx, const W* columnW, \
                            const W* rowW, const AntialiasWork<W>& work) {                    \
    AntialiasLayout<T, W, 3>::pass(src, dst, srcStep, dstStep, dstWidth, dstHeight,            \
                                   pixelStride, columnTaps, rowTaps, columnIdx, rowIdx,       \
                                   columnW, rowW, work);                                      \
  }                                                                                           \
  void resize_aa_##sfx##_c1(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t,                     \
                            int32_t columnTaps, int32_t rowTaps, const int32_t* columnIdx,    \
                            const int32_t* rowIdx, const W* columnW, const W* rowW,           \
                            const AntialiasWork<W>& work) {                                   \
    AntialiasLayout<T, W, 1>::pass(src, dst, srcStep, dstStep, dstWidth, dstHeight, 1,         \
                                   columnTaps, rowTaps, columnIdx, rowIdx, columnW, rowW,     \
                                   work);                                                     \
  }                                                                                           \
  void resize_aa_store_##sfx##_c4(W* accumulation, T* dst, int32_t dstWidth) {                 \
    AntialiasLayout<T, W, 4>::store(accumulation, dst, dstWidth, 4);                          \
  }                                                                                           \
  void resize_aa_store_##sfx##_c3(W* accumulation, T* dst, int32_t dstWidth,                   \
                                  int32_t pixelStride) {                                      \
    AntialiasLayout<T, W, 3>::store(accumulation, dst, dstWidth, pixelStride);                \
  }                                                                                           \
  void resize_aa_store_##sfx##_c1(W* accumulation, T* dst, int32_t dstWidth) {                 \
    AntialiasLayout<T, W, 1>::store(accumulation, dst, dstWidth, 1);                          \
  }
// For uint8_t there is no matching KRESIZE_AA_PASS_C4 line below; its four-channel store does come
// from this one.
KRESIZE_AA_PASS(uint8_t, float, 8u)
KRESIZE_AA_PASS(uint16_t, float, 16u)
KRESIZE_AA_PASS(int16_t, float, 16s)
KRESIZE_AA_PASS(float, float, 32f)
KRESIZE_AA_PASS(double, double, 64f)
KRESIZE_AA_PASS_C4(uint16_t, float, 16u)
KRESIZE_AA_PASS_C4(int16_t, float, 16s)
KRESIZE_AA_PASS_C4(float, float, 32f)
KRESIZE_AA_PASS_C4(double, double, 64f)
#undef KRESIZE_AA_PASS
#undef KRESIZE_AA_PASS_C4

void resize_aa_hpass_8u_c4(const uint8_t* row, float* out, int32_t dstWidth, int32_t stride,
                           int32_t taps, const int32_t* columnIdx, const float* columnW) {
  AntialiasLayout<uint8_t, float, 4>::horizontal_taps(row, out, dstWidth, 4, stride, taps,
                                                      columnIdx, columnW);
}

// Counts values, not pixels: the one-channel layout with stride 1 treats the row as a flat array,
// whatever its channels.
void resize_aa_accumulate_32f(float* acc, const float* workRow, float weight, int32_t count) {
  AntialiasLayout<float, float, 1>::accumulate(acc, workRow, weight, count, 1);
}

void resize_aa_hpass_rows_8u_c4(const uint8_t* const* rows, float* const* outs, int32_t count,
                                int32_t dstWidth, int32_t stride, int32_t taps,
                                const int32_t* columnIdx, const float* columnW) {
  for (int32_t g = 0; g < count; ++g)
    resize_aa_hpass_8u_c4(rows[g], outs[g], dstWidth, stride, taps, columnIdx, columnW);
}

// Goes value by value through all rows, where accumulate goes row by row through all values. Each
// value still sees the same additions in the same order, so the bits agree. With taps = 0 it just
// rounds what acc holds, or 0 without fromAcc.
void resize_aa_vsum_8u_c4(float* acc, const float* const* rows, const float* weights,
                          int32_t taps, bool fromAcc, uint8_t* dst, int32_t dstWidth) {
  const ptrdiff_t count = ptrdiff_t(dstWidth) * 4;
  for (ptrdiff_t n = 0; n < count; ++n) {
    float a = fromAcc ? acc[n] : 0.0f;
    for (int32_t k = 0; k < taps; ++k) a = a + rows[k][n] * weights[k];
    // Without dst this is an unfinished batch: the partial sum is parked in acc, and the next call
    // must pass fromAcc to pick it up.
    if (!dst) {
      acc[n] = a;
      continue;
    }
    dst[n] = RoundScalar<uint8_t>::apply(double(a));
    // Without fromAcc, acc was neither read nor written and is still 0, so it needs clearing only
    // when earlier batches left sums in it.
    if (fromAcc) acc[n] = 0;
  }
}

namespace {

// Weights repeating every period columns at most.
constexpr int32_t kMaxPeriod = 4;
// Largest shift of split weights (2^-shift stays a normal double).
constexpr int32_t kMaxSplitShift = 62;
// Split weights serve columns of this many taps or more.
constexpr int32_t kMinSplitTaps = 9;

// The end of the run from `first` (below `end`) whose columns repeat the
// weights of the column `period` before them.
int32_t periodic_end(const float* columnW, int32_t stride, int32_t taps, int32_t first,
                     int32_t end, int32_t period) {
  // The first `period` columns have nothing before them to compare with and are accepted as the
  // pattern. With first = 2 and period = 2, column 4 is checked against 2, 5 against 3, 6 against
  // 4, so by induction a column of the run equals its phase's first column.
  int32_t i = std::min(first + period, end);
  for (; i < end; ++i)
    for (int32_t k = 0; k < taps; ++k)
      if (columnW[ptrdiff_t(i) * stride + k] != columnW[ptrdiff_t(i - period) * stride + k])
        return i;
  return i;
}

// Weight k (0 past taps) times 2^shift, an integer below 2^30.
int32_t scaled_weight(const float* w, int32_t k, int32_t taps, int32_t shift) {
  // A weight of 0.375 with shift 3 gives 3. The power is built in 64 bits because the shift may go
  // up to 62, and the cast drops nothing as long as the shift makes the weight whole. The 0 past
  // taps fills the second half of the last pair when the tap count is odd.
  return k < taps ? int32_t(double(w[k]) * double(int64_t(1) << shift)) : 0;
}

// The casts through uint16_t keep a negative low half from spreading its sign bits over the high
// half: low = -1 and high = 2 give 0x0002ffff.
int32_t pack_pair(int32_t low, int32_t high) {
  return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}

}  // namespace

// Narrows the columns in steps (consecutive taps, then repeating weights), finds the shift that
// makes the weights whole, and picks the plain or split form by their size. All the ways to fail
// come before the first write, so on false neither pairs nor plan has been touched.
bool resize_aa_pair_taps(int32_t dstWidth, int32_t stride, int32_t taps, const int32_t* columnIdx,
                         const float* columnW, int32_t* pairs, int32_t pairRoom,
                         AntialiasPairTaps* plan) {
  const int32_t pairCount = (taps + 1) / 2;
  if (taps <= 0 || dstWidth <= 0) return false;
  int32_t lastIdx = 0;
  for (int32_t i = 0; i < dstWidth; ++i)
    for (int32_t k = 0; k < taps; ++k)
      lastIdx = std::max(lastIdx, columnIdx[ptrdiff_t(i) * stride + k]);
  // Columns whose taps of non-zero weight name consecutive pixels, read
  // within the row (no index beyond the last one named), as far as their
  // weights repeat with the period that reaches furthest.
  int32_t first = 0, end = 0;
  // The last index named anywhere bounds the reads, since with an odd tap count the final pair
  // loads one pixel more than the taps name.
  aa_consecutive_columns(dstWidth, stride, taps, columnIdx, columnW, pairCount, lastIdx, &first,
                         &end);
  if (first == end) return false;
  int32_t period = 1, periodEnd = first;
  for (int32_t p = 1; p <= kMaxPeriod; ++p) {
    const int32_t e = periodic_end(columnW, stride, taps, first, end, p);
    // Only a strictly longer reach replaces the period, so on a tie the smallest one wins and
    // takes the fewest entries in pairs.
    if (e > periodEnd) period = p, periodEnd = e;
  }
  // Columns past the repeating run are given up here; the caller handles them with the general
  // step.
  end = periodEnd;
  period = std::min(period, end - first);
  // From here only the first `period` columns of the run are examined, because the others repeat
  // their weights.
  const float* w = columnW + ptrdiff_t(first) * stride;
  const int32_t shift = aa_dyadic_shift(w, period, stride, taps, kMaxSplitShift);
  if (shift < 0) return false;
  const int64_t sum16 = aa_largest_sum(w, period, stride, taps, shift, 32767);
  // The limit 65535 keeps the sum exact in float: 255 x 65535 = 16711425, just below 2^24. Larger
  // sums, or a weight beyond 16 bits (reported as a negative value), need the split form.
  const bool split = sum16 < 0 || sum16 > 65535;
  // Split sums: 255 x taps x 2^15 stays below 2^31. With fewer than
  // kMinSplitTaps taps the double step measured as fast or faster.
  if (split && (taps < kMinSplitTaps || taps > 256 ||
                aa_largest_sum(w, period, stride, taps, shift, 1073741823) < 0))
    return false;
  // Split weights take twice the entries. 256 taps make 128 pairs, so split they fill 256 entries
  // with period 1 and fail with period 2 if that is the room. The product is formed in 64 bits so
  // that it can't overflow before the comparison.
  if (int64_t(period) * pairCount * (split ? 2 : 1) > pairRoom) return false;
  for (int32_t q = 0; q < period; ++q)
    for (int32_t m = 0; m < pairCount; ++m) {
      const float* c = w + ptrdiff_t(q) * stride;
      const int32_t a = scaled_weight(c, 2 * m, taps, shift);
      const int32_t b = scaled_weight(c, 2 * m + 1, taps, shift);
      int32_t* entry = pairs + ptrdiff_t(q) * pairCount + m;
      if (!split) {
        *entry = pack_pair(a, b);
        continue;
      }
      *entry = pack_pair(a >> 15, b >> 15);
      // The arithmetic shift rounds down, so the low part is never negative, even for negative
      // weights: W = -1 splits into -1 and 32767, and -1 x 32768 + 32767 = -1. Both parts fit
      // int16 because |W| is below 2^30.
      entry[ptrdiff_t(period) * pairCount] = pack_pair(a & 0x7fff, b & 0x7fff);
    }
  *plan = AntialiasPairTaps{pairCount, first, end, period, split,
                            split ? 0.0f : float(std::ldexp(1.0, -shift)), std::ldexp(1.0, -shift)};
  return true;
}

// Scalar form of the pair step. It writes only the plan's columns, at their usual place in outs,
// so the caller must fill the columns on both sides.
void resize_aa_hpass_pairs_8u_c4(const uint8_t* const* rows, float* const* outs, int32_t count,
                                 int32_t stride, const int32_t* columnIdx, const int32_t* pairs,
                                 const AntialiasPairTaps& plan) {
  const int32_t pc = plan.pairCount;
  for (int32_t g = 0; g < count; ++g)
    for (int32_t i = plan.firstColumn; i < plan.endColumn; ++i) {
      // Only the first tap's index is read; the following pixels are taken as neighbours, which
      // the plan guarantees for its columns.
      const uint8_t* p = rows[g] + columnIdx[ptrdiff_t(i) * stride];
      // The phase counts from firstColumn, not from 0: with firstColumn = 3 and period = 2, column
      // 6 uses phase 1.
      const int32_t* pw = pairs + ptrdiff_t((i - plan.firstColumn) % plan.period) * pc;
      // Meaningful only with plan.split; otherwise no low parts were written there, and the loop
      // doesn't read through it.
      const int32_t* pl = pw + ptrdiff_t(plan.period) * pc;
      for (int32_t e = 0; e < 4; ++e) {
        int32_t high = 0, low = 0;
        for (int32_t m = 0; m < pc; ++m) {
          // Pair m covers pixels 2m and 2m + 1, which start 8m and 8m + 4 values in. The cast to
          // int16_t restores the sign the mask removed from the low half.
          high += p[8 * m + e] * int16_t(pw[m] & 0xffff) + p[8 * m + 4 + e] * int16_t(pw[m] >> 16);
          if (plan.split)
            low += p[8 * m + e] * int16_t(pl[m] & 0xffff) + p[8 * m + 4 + e] * int16_t(pl[m] >> 16);
        }
        // In the split form, high stays below 2^31 in size, so high x 32768 is below 2^46 and the
        // joined sum is exact in double. The scale is a power of two, which leaves the conversion
        // to float as the only rounding.
        outs[g][ptrdiff_t(i) * 4 + e] =
            plan.split ? float((double(high) * 32768 + double(low)) * plan.splitScale)
                       : float(high) * plan.scale;
      }
    }
}

// The three steps are chosen as a set. The initializers are positional and must follow the
// struct's order: rows, vertical, pairs.
constinit const LevelTable<Antialias8uSteps> antialias_8u_steps = level_table(
    Antialias8uSteps{resize_aa_hpass_rows_8u_c4_sse2, resize_aa_vsum_8u_c4_sse2,
                     resize_aa_hpass_pairs_8u_c4_sse2},
    CPU_LEVEL_AVX2,
    Antialias8uSteps{resize_aa_hpass_rows_8u_c4_avx2, resize_aa_vsum_8u_c4_avx2,
                     resize_aa_hpass_pairs_8u_c4_avx2});

namespace {

// Taps of one destination row summed in one vertical step at most.
constexpr int32_t kBatchTaps = 16;
// Source rows resampled in one horizontal step at most.
constexpr int32_t kRowGroup = 4;
// Room for the pair taps of the columns of one period.
constexpr int32_t kPairRoom = 256;

}  // namespace

// Shrinks the range from both ends while sweeping the columns. Weights 0 .5 .5 0 0 give [1, 3); a
// following column 0 0 .5 .5 0 widens that to [1, 4).
void aa_used_taps(int32_t dstWidth, int32_t columnTaps, const float* columnW, int32_t* first,
                  int32_t* end) {
  int32_t f = columnTaps, e = 0;
  for (int32_t i = 0; i < dstWidth; ++i) {
    const float* w = columnW + ptrdiff_t(i) * columnTaps;
    // Scans only the taps in front of the range found so far. Setting f to k also ends the loop,
    // as the next k is no longer below f; the loop from the back stops the same way through e.
    for (int32_t k = 0; k < f; ++k)
      if (w[k] != 0) f = k;
    for (int32_t k = columnTaps - 1; k >= e; --k)
      if (w[k] != 0) e = k + 1;
  }
  // If no weight was non-zero, f is still columnTaps and e still 0. Both become 0, so callers see
  // zero taps instead of a negative count.
  if (e <= f) f = e = 0;
  *first = f;
  *end = e;
}

// Trims the unused column taps, offers the picture to the integer form, and otherwise runs the
// ring walk in batches: gather row taps, resample the missing rows in groups, then sum the batch
// in one vertical step.
void resize_aa_8u_c4(const uint8_t* src, uint8_t* dst, int32_t srcStep, int32_t dstStep,
                     int32_t dstWidth, int32_t dstHeight, int32_t, int32_t columnTaps,
                     int32_t rowTaps, const int32_t* columnIdx, const int32_t* rowIdx,
                     const float* columnW, const float* rowW, const AntialiasWork<float>& work) {
  const Antialias8uSteps& s = for_this_cpu(antialias_8u_steps);
  int32_t first = 0, end = 0;
  aa_used_taps(dstWidth, columnTaps, columnW, &first, &end);
  // The pointers move to the first used tap, but the distance between columns remains columnTaps.
  // That is why the steps below take stride and taps separately.
  const int32_t* idx = columnIdx + first;
  const float* cw = columnW + first;
  const int32_t taps = end - first;
  // A true result means the destination is complete. On false the float path below starts from the
  // first row.
  if (resize_aa_int_8u_c4(src, dst, srcStep, dstStep, dstWidth, dstHeight, columnTaps, taps,
                          rowTaps, idx, rowIdx, cw, rowW, work))
    return;
  int32_t pairs[kPairRoom];
  AntialiasPairTaps plan{};
  const bool paired =
      resize_aa_pair_taps(dstWidth, columnTaps, taps, idx, cw, pairs, kPairRoom, &plan);
  // The horizontal step of a group of rows: the pair form where it serves,
  // the general one at the other columns.
  const auto horizontal = [&](const uint8_t* const* in, float* const* out, int32_t count) {
    if (!paired) return s.rows(in, out, count, dstWidth, columnTaps, taps, idx, cw);
    // The pair step fills the middle columns; the two calls after it fill [0, firstColumn) and
    // [endColumn, dstWidth), so together they cover the row once.
    s.pairs(in, out, count, columnTaps, idx, pairs, plan);
    if (plan.firstColumn > 0)
      s.rows(in, out, count, plan.firstColumn, columnTaps, taps, idx, cw);
    if (plan.endColumn < dstWidth) {
      const ptrdiff_t skip = ptrdiff_t(plan.endColumn) * columnTaps;
      float* tail[kRowGroup];
      // The general step numbers its columns from 0, so output, indices and weights must all be
      // advanced by endColumn: outputs by 4 values a column, taps by columnTaps.
      for (int32_t g = 0; g < count; ++g) tail[g] = out[g] + ptrdiff_t(plan.endColumn) * 4;
      s.rows(in, tail, count, dstWidth - plan.endColumn, columnTaps, taps, idx + skip, cw + skip);
    }
  };

  const ptrdiff_t rowValues = ptrdiff_t(dstWidth) * 4;
  const int32_t ringRows = work.rowCount;
  const auto slot_row = [&](int32_t r) { return work.rows + (r % ringRows) * rowValues; };
  for (int32_t j = 0; j < dstHeight; ++j) {
    const int32_t* ri = rowIdx + ptrdiff_t(j) * rowTaps;
    const float* rw = rowW + ptrdiff_t(j) * rowTaps;
    uint8_t* out = dst + ptrdiff_t(j) * dstStep;
    bool fromAcc = false;
    int32_t k = 0;
    // The body runs at least once, so a row without non-zero weights still reaches the vertical
    // step, with n = 0, and is written.
    for (;;) {
      // A batch: the next taps of non-zero weight whose rows the ring holds
      // at once (their rows ascend, so they lie within ringRows of the
      // first). Rows of the batch the ring lacks are resampled, up to
      // kRowGroup at a time.
      const float* batchRows[kBatchTaps];
      float batchW[kBatchTaps];
      const uint8_t* groupSrc[kRowGroup];
      float* groupOut[kRowGroup];
      int32_t n = 0, grouped = 0, firstRow = -1;
      for (; k < rowTaps && n < kBatchTaps; ++k) {
        if (rw[k] == 0) continue;
        const int32_t r = ri[k] / 4;
        if (firstRow < 0) firstRow = r;
        // Leaves k in place, so this tap opens the next batch. With 3 slots and rows 5, 6, 7, 8
        // the batch ends before 8, whose slot 2 still holds row 5 for this batch. A batch's first
        // tap has distance 0 and always passes, so the loop advances.
        if (r - firstRow >= ringRows) break;
        float* workRow = slot_row(r);
        int32_t& held = work.heldRows[r % ringRows];
        if (held != r) {
          // The group arrays are full: resample them now, before the next missing row is added.
          if (grouped == kRowGroup) {
            horizontal(groupSrc, groupOut, grouped);
            grouped = 0;
          }
          groupSrc[grouped] = src + ptrdiff_t(r) * srcStep;
          groupOut[grouped++] = workRow;
          // Marks the slot before the row is actually resampled, so a second tap on the same row
          // in this batch doesn't queue it again. This relies on the flush after the loop.
          held = r;
        }
        batchRows[n] = workRow;
        batchW[n++] = rw[k];
      }
      // Must come before the vertical step, which reads the work rows still queued here.
      if (grouped) horizontal(groupSrc, groupOut, grouped);
      // If the batch filled up and only taps of weight 0 remain, this is false; one more round
      // with n = 0 then rounds the parked sums into the destination.
      const bool last = k >= rowTaps;
      s.vertical(work.accumulation, batchRows, batchW, n, fromAcc, last ? out : nullptr,
                 dstWidth);
      if (last) break;
      fromAcc = true;
    }
  }
}

}  // namespace kresize
