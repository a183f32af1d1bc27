// The two steps of the four-channel 8-bit fractional engine that run per
// column band and destination row, in an SSE2 and an AVX2 form (same bits).
// The walk over bands and rows stays in baseline code.
#pragma once

#include <cstdint>


namespace kresize::super {

// The entries of one destination column (AreaSpan, compact): a partly
// covered entry wholeStart - 1 when lead > 0, `whole` whole entries, and
// entry wholeStart + whole when tail > 0.
struct BandSpan {
  int32_t wholeStart, whole;
  double lead, tail;
};

// One source row of a destination row: whole rows add the element,
// partly covered ones its covered product.
struct BandRow {
  const uint8_t* row;
  double coverage;
  bool whole;
};

// acc[e - e0] (four floats per entry) for window entries e0..e1 of one or
// two source rows (count), in turn: set by the first row of a destination
// row, added by later ones. Entries left of `left` or past srcSpan columns
// repeat the edge column.
using BandRowStep = void (*)(float* acc, const BandRow* rows, int32_t count, int64_t e0,
                             int64_t e1, int32_t left, int32_t srcSpan, bool first);
// The count destination pixels of the spans from acc (entry e0 first),
// scaled by areaFactor, rounded and stored at out.
using BandStoreStep = void (*)(const float* acc, int64_t e0, const BandSpan* spans,
                               int32_t count, double areaFactor, uint8_t* out);

// Halving columns of whole pictures (integer engine): the 2 x h blocks of
// the first n bytes of the h rows, as (sum + half) >> shift with shift 1..31
// and h <= 128, stored at out; returns the bytes of the rows done (the rest,
// less than a vector's worth, is left to the caller).
using PairsRowStep = int32_t (*)(const uint8_t* const* rows, int32_t h, int32_t n, int32_t shift,
                                 uint8_t* out);
int32_t pairs_row_avx2(const uint8_t* const* rows, int32_t h, int32_t n, int32_t shift,
                       uint8_t* out);

void band_rows_avx2(float* acc, const BandRow* rows, int32_t count, int64_t e0, int64_t e1,
                    int32_t left, int32_t srcSpan, bool first);
void band_store_avx2(const float* acc, int64_t e0, const BandSpan* spans, int32_t count,
                     double areaFactor, uint8_t* out);

}  // namespace kresize::super
