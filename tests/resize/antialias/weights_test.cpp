// Antialias taps: support and tap counts per kind, the weights of one column
// for the plain and the reduced case, the kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "resize/antialias_weights.h"
#include "resize/resize_internal.h"

namespace kresize_test {
namespace {

using namespace kresize;

// The kind after the entry's small-picture fallback, for a src x src picture.
int32_t kind_after_fallback(uint32_t word, int32_t src) {
  std::vector<uint8_t> pixels(size_t(src) * src * 4);
  uint8_t buffer[16];
  // The source is a src x src square of four-byte pixels and the target region is twice as wide
  // and high, so factor 2 is an enlargement on both axes. The antialias flag is or-ed into the
  // word because the fallback is wanted for the antialiased form of the kind. The setup starts
  // zeroed, and its kind is read back after the check.
  ResizeSetup s{};
  EXPECT_EQ(STATUS_OK, resize_check_roi(pixels.data(), src, src, {0, 0, src, src}, pixels.data(),
                                        {0, 0, 2 * src, 2 * src}, 2, 2, 0, 0,
                                        word | RESIZE_ANTIALIAS, buffer, &s));
  return s.kind;
}

TEST(AntialiasTaps, CountsPerKindAndRatio) {
  struct Case {
    const char* name;
    int32_t kind;
    double scaleInv;
    int64_t taps;
    double radius, scale;
  } cases[] = {
      {"linear, factor 1", INTERP_LINEAR, 1, 3, 1, 1},
      {"Catmull-Rom 1000 to 400", INTERP_CUBIC_CATMULL_ROM, 2.5, 11, 5, 0.4},
      {"Lanczos enlarging by 2", INTERP_LANCZOS3, 0.5, 7, 3, 1},
      {"linear reduced by 3.2", INTERP_LINEAR, 3.2, 9, 3.2, 1 / 3.2},
      {"linear enlarged by 2", INTERP_LINEAR, 0.5, 3, 1, 1},
      {"B-spline reduced by 2", INTERP_CUBIC_BSPLINE, 2, 9, 4, 0.5},
  };
  // The expected rows follow one pattern: with f = max(scaleInv, 1), the radius is support * f,
  // the scale is 1 / f and the taps are 2 * ceil(radius) + 1. Linear reduced by 3.2 has radius
  // 3.2, hence 2 * 4 + 1 = 9 taps. Enlarging leaves f at 1, so Lanczos keeps radius 3 and 7 taps.
  for (const Case& c : cases) {
    const AntialiasAxis a = antialias_axis(antialias_support(c.kind), c.scaleInv);
    EXPECT_EQ(a.taps, c.taps) << c.name;
    EXPECT_DOUBLE_EQ(a.radius, c.radius) << c.name;
    EXPECT_DOUBLE_EQ(a.scale, c.scale) << c.name;
  }
}

TEST(AntialiasTaps, SmallPicturesFallBackToNarrowerKernels) {
  struct Case {
    uint32_t word;
    int32_t src;
    int64_t taps;
  } cases[] = {{INTERP_LANCZOS3, 8, 7}, {INTERP_LANCZOS3, 5, 5}, {INTERP_LANCZOS3, 3, 3},
               {INTERP_CUBIC_BC, 3, 3}};
  for (const Case& c : cases) {
    const int32_t kind = kind_after_fallback(c.word, c.src);
    // 0.5 is the inverse of the factor 2 used in the helper. As this enlarges, the tap count
    // reveals the support alone: 7, 5 and 3 taps mean supports 3, 2 and 1.
    EXPECT_EQ(antialias_axis(antialias_support(kind), 0.5).taps, c.taps) << c.word << " " << c.src;
  }
}

// Entry i * taps + k of each vector belongs to tap k of column or row i. Indices are already
// multiplied by the stride passed in.
struct LinearTaps {
  std::vector<int32_t> columnIdx, rowIdx;
  std::vector<float> columnW, rowW;
};

// Taps of a linear resize of the same ratio on both axes.
LinearTaps linear_taps(double scaleInv, double offsetInv, int32_t dst, int32_t src, int32_t stride) {
  // The literal 1 is the support of the linear kernel, so it must agree with the INTERP_LINEAR
  // passed below.
  const AntialiasAxis a = antialias_axis(1, scaleInv);
  const int32_t taps = int32_t(a.taps);
  LinearTaps t{std::vector<int32_t>(size_t(dst) * taps), std::vector<int32_t>(size_t(dst) * taps),
         std::vector<float>(size_t(dst) * taps), std::vector<float>(size_t(dst) * taps)};
  aa_weights(scaleInv, scaleInv, offsetInv, offsetInv, 0, 0, dst, dst, src, src, INTERP_LINEAR,
             stride, 0, taps, taps, a.radius, a.radius, a.scale, a.scale, t.columnIdx.data(),
             t.rowIdx.data(), t.columnW.data(), t.rowW.data());
  return t;
}

TEST(AntialiasTaps, LinearAtFactorOneAveragesNeighbours) {
  const LinearTaps t = linear_taps(1, 0, 6, 6, 4);
  // Column 0: taps -1, 0, 1 at distances 1.5, 0.5, 0.5; tap -1 clamps to 0.
  EXPECT_EQ(t.columnIdx[0], 0);
  EXPECT_EQ(t.columnIdx[1], 0);
  EXPECT_EQ(t.columnIdx[2], 4);
  EXPECT_EQ(t.columnW[0], 0.0f);
  EXPECT_EQ(t.columnW[1], 0.5f);
  EXPECT_EQ(t.columnW[2], 0.5f);
  // Later columns: i and i + 1, the third entry unused; the last clamps.
  for (int32_t i = 1; i < 6; ++i) {
    EXPECT_EQ(t.columnIdx[i * 3], i * 4) << i;
    // For i = 5 the second tap would be 6; it clamps to 5 and gives index 20, so both halves of
    // the weight fall on the last pixel.
    EXPECT_EQ(t.columnIdx[i * 3 + 1], std::min(i + 1, 5) * 4) << i;
    EXPECT_EQ(t.columnIdx[i * 3 + 2], 0) << i;
    EXPECT_EQ(t.columnW[i * 3], 0.5f);
    EXPECT_EQ(t.columnW[i * 3 + 1], 0.5f);
    EXPECT_EQ(t.columnW[i * 3 + 2], 0.0f);
  }
  // Rows are indexed the same way (times the pixel stride).
  EXPECT_EQ(t.rowIdx, t.columnIdx);
  EXPECT_EQ(t.rowW, t.columnW);
}

TEST(AntialiasTaps, LinearReductionByTwo) {
  // Column 0 is centred at 0.5 * 2 = 1 with radius 2, so its taps are -1 to 3. Distances 2, 1, 0,
  // 1, 2 times the scale 0.5 give raw weights 0, 0.5, 1, 0.5, 0. Their sum is 2, and dividing by
  // it gives the values below. Tap -1 clamps to index 0.
  const LinearTaps t = linear_taps(2, 0, 4, 8, 1);
  const int32_t idx[] = {0, 0, 1, 2, 3};
  const float w[] = {0, 0.25f, 0.5f, 0.25f, 0};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(t.columnIdx[k], idx[k]) << k;
    EXPECT_EQ(t.columnW[k], w[k]) << k;
  }
}

TEST(AntialiasTaps, NegativeFirstTapRoundsAwayFromZero) {
  // Factor 1 with offset 0.2: column 0 starts at (0.2 - 1) + 0.5 = -0.3, tap -1.
  const LinearTaps t = linear_taps(1, 0.2, 3, 5, 1);
  // Taps -1, 0, 1 around 0.7: distances 1.7, 0.7, 0.3.
  EXPECT_EQ(t.columnW[0], 0.0f);
  // Rounding -0.3 to the nearest integer would start at tap 0 and shift these weights one entry
  // down. 0.3 and 0.7 have no exact binary form, hence the tolerant comparison.
  EXPECT_FLOAT_EQ(t.columnW[1], 0.3f);
  EXPECT_FLOAT_EQ(t.columnW[2], 0.7f);
}

TEST(AntialiasTaps, Lanczos3Kernel) {
  // The expected values are those of sinc(x) * sinc(x / 3). At 0 that quotient is 0 / 0, so the
  // kernel has to yield exactly 1 there by other means.
  EXPECT_EQ(aa_kernel_lanczos3(0), 1.0);
  EXPECT_NEAR(aa_kernel_lanczos3(0.5), 0.607927, 1e-6);
  EXPECT_NEAR(aa_kernel_lanczos3(1.5), -0.135095, 1e-6);
  EXPECT_NEAR(aa_kernel_lanczos3(2.5), 0.024317, 1e-6);
  // The sine of pi in double precision is about 1.2e-16, not 0. The kernel keeps this tiny residue
  // at distance 1 instead of snapping it to zero, and a change that did so would fail here.
  EXPECT_NE(aa_kernel_lanczos3(1), 0.0);
  EXPECT_LT(std::fabs(aa_kernel_lanczos3(1)), 1e-16);
  // From distance 3 on the result is exactly 0, without such a residue: the support ends there.
  EXPECT_EQ(aa_kernel_lanczos3(3), 0.0);
  EXPECT_EQ(aa_kernel_lanczos3(7.5), 0.0);
}

// Every kind, reduced and enlarged: weights add up to 1, the B-spline's
// are never negative, the others' are when the support is wide enough.
TEST(AntialiasTaps, NormalisedAndSignedPerKind) {
  const int32_t kinds[] = {INTERP_LINEAR, INTERP_CUBIC_LAGRANGE, INTERP_CUBIC_BSPLINE,
                           INTERP_CUBIC_CATMULL_ROM, INTERP_CUBIC_BC, INTERP_LANCZOS3};
  for (int32_t kind : kinds)
    for (double scaleInv : {0.37, 1.0, 2.5}) {
      const AntialiasAxis a = antialias_axis(antialias_support(kind), scaleInv);
      const int32_t taps = int32_t(a.taps), n = 9, src = 40;
      std::vector<int32_t> ci(n * taps), ri(n * taps);
      std::vector<float> cw(n * taps), rw(n * taps);
      // The window starts at 2 on both axes, yet the output arrays are filled from entry 0, so
      // they need room for n columns only.
      aa_weights(scaleInv, scaleInv, 0.3, 0.3, 2, 2, n, n, src, src, kind, 4, 0, taps, taps,
                 a.radius, a.radius, a.scale, a.scale, ci.data(), ri.data(), cw.data(),
                 rw.data());
      // Collected over all nine columns of one kind and ratio; a single negative weight is enough
      // to set it.
      bool negative = false;
      for (int32_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int32_t k = 0; k < taps; ++k) {
          sum += cw[i * taps + k];
          negative |= cw[i * taps + k] < 0;
        }
        // The weights are stored as floats, so each carries its own rounding error and the sum can
        // miss 1 slightly.
        EXPECT_NEAR(sum, 1.0, 1e-6) << kind << " " << scaleInv << " " << i;
      }
      // The linear kernel is a triangle and cannot go below zero either. The other four kinds must
      // show a negative weight at each of the three ratios.
      if (kind == int32_t(INTERP_CUBIC_BSPLINE) || kind == int32_t(INTERP_LINEAR))
        EXPECT_FALSE(negative) << kind;
      else
        EXPECT_TRUE(negative) << kind << " " << scaleInv;
    }
}

}  // namespace
}  // namespace kresize_test
