// Lanczos-3 kernel table and weight generator.
//
// The kernel L(x) = sinc(x) sinc(x / 3) is read from a table of 301 samples
// (step 0.01, x = 0 ... 3) by linear interpolation; no sine is evaluated per
// resize. The table carries one more zero after x = 3 so that the lookup of
// the last sample, which also reads its right neighbour, stays inside it.
#pragma once

#include <cstdint>

namespace kresize {

constexpr int32_t LANCZOS3_TABLE_POINTS = 301;  // samples 0 ... 300 (x = k / 100)
extern const float lanczos3_table[LANCZOS3_TABLE_POINTS + 1];

// For each fraction t (0 <= t <= 1) writes six weights for the taps
// floor - 2 ... floor + 3, normalised to sum 1. count >= 1.
void weights_lanczos3(const float* fractions, int32_t count, float* weights, const float* table);

}  // namespace kresize
