// Antialias passes: apply the taps of antialias_weights.h to one picture or
// plane. Source rows are resampled horizontally into work rows; each
// destination row is the weighted sum of the work rows its row taps name,
// accumulated in the accumulation row and stored in the element type.
//
// The work rows form a ring of rowCount rows (slot = source row mod
// rowCount); heldRows[slot] names the source row a slot holds (-1: none,
// the engine fills it so). A row is resampled only when a tap with a
// non-zero weight needs it and its slot does not hold it: with at least as
// many slots as the source rows one destination row spans, every source row
// is resampled once, and fewer slots still give the same result. Taps of
// weight 0 add nothing and are skipped.
#pragma once

#include <cstdint>

#include "resize/cpu_level.h"

namespace kresize {

// Work rows of one pass; Acc is float, double for 64-bit float pictures.
template <class Acc>
struct AntialiasWork {
  Acc* rows;          // rowCount rows of dstWidth x pixelStride values
  int32_t rowCount;   // at least 1
  int32_t* heldRows;  // rowCount entries
  Acc* accumulation;  // dstWidth x pixelStride values, all 0
};

// Passes: (source, destination window origin, steps in elements, dstWidth,
// dstHeight, srcHeight, [pixelStride: c3 only], columnTaps, rowTaps, the
// four tap arrays, work). Stores: (accumulation row, destination row,
// dstWidth[, pixelStride]); they clear the values they store.
#define KRESIZE_AA_PASS(T, W, sfx)                                                            \
  void resize_aa_##sfx##_c4(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t srcHeight,           \
                            int32_t columnTaps, int32_t rowTaps, const int32_t* columnIdx,    \
                            const int32_t* rowIdx, const W* columnW, const W* rowW,           \
                            const AntialiasWork<W>& work);                                    \
  void resize_aa_##sfx##_c3(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t srcHeight,           \
                            int32_t pixelStride, int32_t columnTaps, int32_t rowTaps,         \
                            const int32_t* columnIdx, const int32_t* rowIdx, const W* columnW, \
                            const W* rowW, const AntialiasWork<W>& work);                     \
  void resize_aa_##sfx##_c1(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t srcHeight,           \
                            int32_t columnTaps, int32_t rowTaps, const int32_t* columnIdx,    \
                            const int32_t* rowIdx, const W* columnW, const W* rowW,           \
                            const AntialiasWork<W>& work);                                    \
  void resize_aa_store_##sfx##_c4(W* accumulation, T* dst, int32_t dstWidth);                  \
  void resize_aa_store_##sfx##_c3(W* accumulation, T* dst, int32_t dstWidth,                   \
                                  int32_t pixelStride);                                       \
  void resize_aa_store_##sfx##_c1(W* accumulation, T* dst, int32_t dstWidth);
KRESIZE_AA_PASS(uint8_t, float, 8u)
KRESIZE_AA_PASS(uint16_t, float, 16u)
KRESIZE_AA_PASS(int16_t, float, 16s)
KRESIZE_AA_PASS(float, float, 32f)
KRESIZE_AA_PASS(double, double, 64f)
#undef KRESIZE_AA_PASS

// The column taps [*first, *end) outside which every column's weight is 0
// (the kernels' ends; both 0 when no weight is). Taps of weight 0 in every
// column add +-0 to sums that are never -0 (they start at +0), so leaving
// them out keeps every bit.
void aa_used_taps(int32_t dstWidth, int32_t columnTaps, const float* columnW, int32_t* first,
                  int32_t* end);

// The steps of the 8-bit four-channel pass. Horizontal: a source row
// resampled into a work row (per column the first `taps` of its `stride`
// taps; sums in double in tap order, stored as float). Accumulate: acc[n] += workRow[n] x weight in
// single precision over count values. The store is resize_aa_store_8u_c4.
// The scalar steps are the reference; the SSE2 and AVX2 forms (the latter
// only on processors with AVX2) give the same bits.
void resize_aa_hpass_8u_c4(const uint8_t* row, float* out, int32_t dstWidth, int32_t stride,
                           int32_t taps, const int32_t* columnIdx, const float* columnW);
void resize_aa_accumulate_32f(float* acc, const float* workRow, float weight, int32_t count);
// The same horizontal step for up to four source rows that share the taps
// (rows[g] into outs[g], g < count): each row gets the bits of the
// one-row step, the taps are read once for all.
void resize_aa_hpass_rows_8u_c4(const uint8_t* const* rows, float* const* outs, int32_t count,
                                int32_t dstWidth, int32_t stride, int32_t taps,
                                const int32_t* columnIdx, const float* columnW);
// The vertical sum of one destination row over `taps` work rows, kept in
// registers: per value a = (fromAcc ? acc[n] : +0), then a = a + rows[k][n] x
// weights[k] in tap order (single precision). Without dst the sums go to acc;
// with dst they are rounded into it as the store does, and acc is cleared
// where it was read. The same bits as accumulate and store.
void resize_aa_vsum_8u_c4(float* acc, const float* const* rows, const float* weights,
                          int32_t taps, bool fromAcc, uint8_t* dst, int32_t dstWidth);
// Column taps that are exact integers: when the weights of a column are
// W x 2^-shift with W integers, each product pixel x W and every partial
// sum of the horizontal step is an integer below 2^53 times 2^-shift, so
// the double sum is exact, and so is the integer sum S of pixel x W; the
// step's float is S x 2^-shift rounded once. With |W| below 2^15 and the |W|
// of a column adding up to at most 65535 (reductions by powers of two with
// the linear and Catmull-Rom kernels), S fits 32 bits and its float is
// exact. With |W| below 2^30 (the linear and cubic kernels at most ratios)
// and at least 9 taps, the weights are split into W = H x 2^15 + L, L in
// 0..32767: two 32-bit sums of pixel x H and pixel x L, joined in double.
// The pair form reads a column's taps as neighbouring source pixels, two
// at a time (16-bit multiply-adds): it serves the columns
// [firstColumn, endColumn) whose taps name consecutive pixels, whose last
// pair stays within the row and whose weights repeat every `period`
// columns (the columns at clamped edges, and any after a break in that
// pattern, keep the one-row step).
struct AntialiasPairTaps {
  int32_t pairCount;               // pairs of taps per column (a last odd tap pairs with 0)
  int32_t firstColumn, endColumn;  // the columns the pair form serves
  int32_t period;                  // 1..4
  bool split;                      // weights in high and low parts
  float scale;                     // 2^-shift (not split)
  double splitScale;               // 2^-shift (split)
};
// Plans the pair taps of `taps` taps from each column's `stride`. pairs
// receives, for each phase q < period (the column firstColumn + q and every
// period-th after it), pairCount entries of two int16 (low = first tap of
// the pair): the weights, or their high parts followed by period x
// pairCount entries of the low parts. False when no column qualifies or
// pairs lacks room.
bool resize_aa_pair_taps(int32_t dstWidth, int32_t stride, int32_t taps, const int32_t* columnIdx,
                         const float* columnW, int32_t* pairs, int32_t pairRoom,
                         AntialiasPairTaps* plan);
// The horizontal step of columns [firstColumn, endColumn) of up to four rows
// through the pair taps; columnIdx points to the first tap of column 0.
void resize_aa_hpass_pairs_8u_c4(const uint8_t* const* rows, float* const* outs, int32_t count,
                                 int32_t stride, const int32_t* columnIdx, const int32_t* pairs,
                                 const AntialiasPairTaps& plan);
void resize_aa_hpass_pairs_8u_c4_sse2(const uint8_t* const* rows, float* const* outs,
                                      int32_t count, int32_t stride, const int32_t* columnIdx,
                                      const int32_t* pairs, const AntialiasPairTaps& plan);
void resize_aa_hpass_pairs_8u_c4_avx2(const uint8_t* const* rows, float* const* outs,
                                      int32_t count, int32_t stride, const int32_t* columnIdx,
                                      const int32_t* pairs, const AntialiasPairTaps& plan);
void resize_aa_hpass_rows_8u_c4_sse2(const uint8_t* const* rows, float* const* outs,
                                     int32_t count, int32_t dstWidth, int32_t stride,
                                     int32_t taps, const int32_t* columnIdx,
                                     const float* columnW);
void resize_aa_vsum_8u_c4_sse2(float* acc, const float* const* rows, const float* weights,
                               int32_t taps, bool fromAcc, uint8_t* dst, int32_t dstWidth);
void resize_aa_hpass_rows_8u_c4_avx2(const uint8_t* const* rows, float* const* outs,
                                     int32_t count, int32_t dstWidth, int32_t stride,
                                     int32_t taps, const int32_t* columnIdx,
                                     const float* columnW);
void resize_aa_vsum_8u_c4_avx2(float* acc, const float* const* rows, const float* weights,
                               int32_t taps, bool fromAcc, uint8_t* dst, int32_t dstWidth);

// The vector steps of the 8-bit four-channel pass, one set per processor
// level: several rows per horizontal sweep, the vertical sums, the pair
// taps. Each gives the bits of its scalar form.
struct Antialias8uSteps {
  decltype(&resize_aa_hpass_rows_8u_c4) rows;
  decltype(&resize_aa_vsum_8u_c4) vertical;
  decltype(&resize_aa_hpass_pairs_8u_c4) pairs;
  bool operator==(const Antialias8uSteps&) const = default;
};
extern const LevelTable<Antialias8uSteps> antialias_8u_steps;

}  // namespace kresize
