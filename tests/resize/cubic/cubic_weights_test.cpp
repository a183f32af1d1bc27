// The four cubic weight generators at the fractions whose weights are known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "resize/cubic_weights.h"
#include "resize/resize.h"

namespace kresize_test {
namespace {

using namespace kresize;

// One generator, one fraction and the four weights it must give, in tap order from the pixel
// before the base to the second one after it.
struct WeightCase {
  uint32_t kind;
  float t;
  double w[4];  // rounded to float before comparing
};

// Looks up the generator by kind and runs it for a single fraction. The kind must have a
// generator, since the pointer is called without a null test. The upper half of the buffer stays
// at -9 to show a write past the first entry.
std::vector<float> run(uint32_t kind, float t) {
  alignas(16) float out[8] = {-9, -9, -9, -9, -9, -9, -9, -9};
  cubic_weights_of(int32_t(kind))(&t, 1, out);
  EXPECT_EQ(out[4], -9.0f);  // one entry only
  return {out[0], out[1], out[2], out[3]};
}

TEST(CubicWeights, KnownFractions) {
  const double tiny = std::ldexp(1.0, -53);
  const WeightCase cases[] = {
      {INTERP_CUBIC_CATMULL_ROM, 0, {0, 1, 0, 0}},
      {INTERP_CUBIC_BSPLINE, 0, {1.0 / 6, 2.0 / 3, 1.0 / 6, 0}},
      {INTERP_CUBIC_BC, 0, {1.0 / 12, 5.0 / 6, 1.0 / 12, 0}},
      // The outer Lagrange polynomial at d = 1 leaves 2^-53 in this order.
      {INTERP_CUBIC_LAGRANGE, 0, {tiny, 1, tiny, 0}},
      {INTERP_CUBIC_LAGRANGE, 0.5f, {-0.0625, 0.5625, 0.5625, -0.0625}},
      {INTERP_CUBIC_CATMULL_ROM, 0.5f, {-0.0625, 0.5625, 0.5625, -0.0625}},
      {INTERP_CUBIC_BSPLINE, 0.5f, {1.0 / 48, 23.0 / 48, 23.0 / 48, 1.0 / 48}},
      {INTERP_CUBIC_BC, 0.5f, {-13.0 / 480, 253.0 / 480, 253.0 / 480, -13.0 / 480}},
      {INTERP_CUBIC_LAGRANGE, 0.25f, {-0.0546875, 0.8203125, 0.2734375, -0.0390625}},
      {INTERP_CUBIC_CATMULL_ROM, 0.25f, {-0.0703125, 0.8671875, 0.2265625, -0.0234375}},
  };
  // The comparison is exact, so reordering a generator's arithmetic can fail here even when the
  // formula stays the same.
  for (const auto& c : cases) {
    const auto w = run(c.kind, c.t);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(w[k], float(c.w[k])) << "kind " << c.kind << " t " << c.t << " weight " << k;
  }
}

TEST(CubicWeights, SumsSignsAndTinyFractions) {
  for (uint32_t kind : {INTERP_CUBIC_LAGRANGE, INTERP_CUBIC_BSPLINE, INTERP_CUBIC_CATMULL_ROM,
                        INTERP_CUBIC_BC}) {
    // Below 2^-24 the distances round to those of t = 0.
    EXPECT_EQ(run(kind, 1e-8f), run(kind, 0)) << kind;
    for (float t = 0.01f; t < 1; t += 0.0123f) {
      const auto w = run(kind, t);
      // The sum is taken in double, so the tolerance covers the rounding of the weights and not
      // that of adding them.
      EXPECT_NEAR(double(w[0]) + w[1] + w[2] + w[3], 1.0, 4e-7) << kind << " " << t;
      if (kind == INTERP_CUBIC_BSPLINE) {
        for (float v : w) EXPECT_GE(v, 0.0f);
      } else if (kind != INTERP_CUBIC_BC) {  // B = 1/2 C = 3/10 is positive near d = 1
        // For 0 < t < 1 the outer Lagrange and Catmull-Rom weights are negative, for example
        // -0.0546875 and -0.0390625 for Lagrange at t = 0.25.
        EXPECT_LT(w[0], 0.0f) << kind << " " << t;
        EXPECT_LT(w[3], 0.0f) << kind << " " << t;
      }
    }
  }
}

TEST(CubicWeights, CountZeroWritesNothingAndOtherKindsHaveNone) {
  float t = 0.5f, out[4] = {7, 7, 7, 7};
  // A count of zero or below must leave the output untouched.
  weights_cubic_bc(&t, 0, out);
  weights_cubic_lagrange(&t, -3, out);
  for (float v : out) EXPECT_EQ(v, 7.0f);
  // Callers have to expect a null pointer for kinds that are not cubic.
  EXPECT_EQ(cubic_weights_of(int32_t(INTERP_LINEAR)), nullptr);
  EXPECT_EQ(cubic_weights_of(int32_t(INTERP_LANCZOS3)), nullptr);
}

}  // namespace
}  // namespace kresize_test
