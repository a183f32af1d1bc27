// Weight generators of the four cubic kinds: each turns fractions t in
// [0, 1) into four float weights (w0..w3) for the taps at index - 1 .. index + 2.
#pragma once

#include <cstdint>

namespace kresize {

// (fractions, count, weights: room for 4 x count floats, 16-byte aligned).
// count <= 0 writes nothing.
void weights_cubic_lagrange(const float* fractions, int32_t count, float* weights);
void weights_cubic_bspline(const float* fractions, int32_t count, float* weights);
void weights_cubic_catmull_rom(const float* fractions, int32_t count, float* weights);
void weights_cubic_bc(const float* fractions, int32_t count, float* weights);

using CubicWeightsFn = void (*)(const float*, int32_t, float*);
// The generator of kinds 4-7; null for any other kind.
CubicWeightsFn cubic_weights_of(int32_t kind);

}  // namespace kresize
