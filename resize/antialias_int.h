// The all-integer form of the 8-bit four-channel antialias pass. When every
// column weight is an integer C over 2^cs and every row weight an integer R
// over 2^rs, the scalar pass computes every product and sum exactly:
//  - horizontal: |sum of pixel x C| <= 255 x sum|C| < 2^24, so the double
//    sum and its float are exact (the value H x 2^-cs, H an integer);
//  - vertical: each float product H x R and each partial sum is an integer
//    below 255 x sum|C| x sum|R| < 2^24 over 2^(cs + rs), so exact too;
//  - the store rounds S x 2^-s (s = cs + rs <= 23) up from 0.4999999,
//    which for these values is from exactly one half: (S + 2^(s-1)) >> s,
//    clamped to 0..255 (negative sums store 0).
// The order of an exact sum does not matter, so this pass sums the rows
// first (16 bits: |R| <= 127, sum|R| <= 128, so |V| <= 32640), then the
// columns (32 bits), and rounds once: the scalar pass's bits.
#pragma once

#include <cstdint>

#include "resize/antialias_passes.h"

namespace kresize {

// The columns of the integer pass over a row sum V that starts at source
// byte `base`: per column, pairCount pairs of int16 weights (low = tap 2m,
// high = tap 2m + 1; a last odd tap pairs with 0) for the taps idx[2m],
// idx[2m + 1] of its `stride`. The columns [firstColumn, endColumn) name
// consecutive pixels within the span, two at a time.
struct AntialiasIntColumns {
  const int32_t* idx;    // first used tap of column 0
  const int32_t* pairs;  // pairCount per column
  int32_t stride, taps, pairCount;
  int32_t dstWidth, firstColumn, endColumn;
  int32_t base;   // byte of the source row where V starts
  int32_t shift;  // of both axes
  // When every column of [firstColumn, endColumn) has the pair weights of
  // the first and starts `step` bytes after the one before: step, else 0.
  int32_t step;
};

// V[n] = sum of rows[k][n] x weights[k], n < count, in 16 bits; at most
// 2 x kMaxRowPairs taps (sum |weights| <= 128, none 0).
constexpr int32_t kMaxRowPairs = 64;
void resize_aa_int_vertical_8u(const uint8_t* const* rows, const int8_t* weights, int32_t taps,
                               int16_t* out, int32_t count);
void resize_aa_int_vertical_8u_sse2(const uint8_t* const* rows, const int8_t* weights,
                                    int32_t taps, int16_t* out, int32_t count);
void resize_aa_int_vertical_8u_avx2(const uint8_t* const* rows, const int8_t* weights,
                                    int32_t taps, int16_t* out, int32_t count);
// Columns [from, to) of a destination row from V: the weighted sums in 32
// bits, rounded and clamped as above, tap by tap (any column).
void resize_aa_int_columns_8u_c4(const int16_t* v, uint8_t* dst, const AntialiasIntColumns& c,
                                 int32_t from, int32_t to);
// The whole destination row: the vector forms serve the consecutive
// columns and leave the others to resize_aa_int_columns_8u_c4.
void resize_aa_int_horizontal_8u_c4(const int16_t* v, uint8_t* dst,
                                    const AntialiasIntColumns& c);
void resize_aa_int_horizontal_8u_c4_sse2(const int16_t* v, uint8_t* dst,
                                         const AntialiasIntColumns& c);
void resize_aa_int_horizontal_8u_c4_avx2(const int16_t* v, uint8_t* dst,
                                         const AntialiasIntColumns& c);

// The integer steps, one set per processor level (the AVX2 form only on
// processors with AVX2); every form gives the scalar steps' bits.
struct Antialias8uIntSteps {
  decltype(&resize_aa_int_vertical_8u) vertical;
  decltype(&resize_aa_int_horizontal_8u_c4) horizontal;
  bool operator==(const Antialias8uIntSteps&) const = default;
};
extern const LevelTable<Antialias8uIntSteps> antialias_8u_int_steps;

// The smallest shift (0..maxShift) that makes every weight w[i x stride + k]
// (i < count, k < taps) an integer; -1 when there is none or a weight is
// not finite.
int32_t aa_dyadic_shift(const float* w, int32_t count, int32_t stride, int32_t taps,
                        int32_t maxShift);
// The largest sum of |w x 2^shift| over the `taps` weights of one of
// `count` groups; -1 when one of them exceeds `limit`.
int64_t aa_largest_sum(const float* w, int32_t count, int32_t stride, int32_t taps, int32_t shift,
                       double limit);
// Weights 2m and 2m + 1 of w (0 past taps) times 2^shift as two int16,
// low = 2m.
int32_t aa_weight_pair(const float* w, int32_t m, int32_t taps, int32_t shift);
// The run of columns whose taps of non-zero weight name consecutive pixels
// from their first and whose pairCount pairs end at lastIdx or before:
// [*first, *end) (empty when none).
void aa_consecutive_columns(int32_t dstWidth, int32_t stride, int32_t taps,
                            const int32_t* columnIdx, const float* columnW, int32_t pairCount,
                            int32_t lastIdx, int32_t* first, int32_t* end);

// The step of the consecutive columns of c when they repeat the weights of
// the first (at most kUniformPairs pairs), else 0.
constexpr int32_t kUniformPairs = 8;
int32_t aa_uniform_step(const AntialiasIntColumns& c);

// Runs the integer pass when the weights allow it and the work rows hold
// its pair weights and row sum; false (nothing written) otherwise.
// columnIdx / columnW point to the first used tap of column 0, `taps` of
// each column's columnTaps; the other arguments are resize_aa_8u_c4's.
bool resize_aa_int_8u_c4(const uint8_t* src, uint8_t* dst, int32_t srcStep, int32_t dstStep,
                         int32_t dstWidth, int32_t dstHeight, int32_t columnTaps, int32_t taps,
                         int32_t rowTaps, const int32_t* columnIdx, const int32_t* rowIdx,
                         const float* columnW, const float* rowW, const AntialiasWork<float>& work);

}  // namespace kresize
