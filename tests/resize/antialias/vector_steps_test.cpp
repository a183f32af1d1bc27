// The SSE2 and AVX2 forms of the 8-bit four-channel antialias steps against
// the scalar steps, bit for bit: horizontal resampling with the taps of every
// kind over odd widths and ratios (plus random taps with negative and zero
// weights), accumulation over odd counts, and the rounding store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "resize/antialias_passes.h"
#include "resize/antialias_weights.h"
#include "../common/levels.h"
#include "resize/resize.h"

namespace kresize_test {
namespace {

using namespace kresize;

using StepForms = LevelForm<Antialias8uSteps>;
// Every level's steps that this processor can run.
std::vector<StepForms> vector_forms() { return runnable_forms(antialias_8u_steps); }

// Runs the scalar and the vector horizontal step on the same taps (all of
// them, and a run inside each column's); the values past the row must stay
// untouched.
void check_horizontal(const StepForms& f, const std::vector<uint8_t>& row, int32_t width,
                      int32_t taps, const std::vector<int32_t>& idx, const std::vector<float>& w,
                      const char* what) {
  for (int32_t first : {0, taps / 3})
    for (int32_t count : {taps - first, (taps - first) / 2}) {
      std::vector<float> scalar(size_t(width) * 4 + 8, -3.0f), vec(scalar);
      resize_aa_hpass_8u_c4(row.data(), scalar.data(), width, taps, count, idx.data() + first,
                            w.data() + first);
      f.form.horizontal(row.data(), vec.data(), width, taps, count, idx.data() + first,
                   w.data() + first);
      ASSERT_EQ(0, std::memcmp(scalar.data(), vec.data(), scalar.size() * sizeof(float)))
          << f.name() << " " << what << " width " << width << " taps " << first << " + " << count
          << " of " << taps;
    }
}

TEST(AntialiasVectorSteps, HorizontalMatchesScalarWithEveryKindsTaps) {
  const uint32_t kinds[] = {INTERP_LINEAR, INTERP_CUBIC_LAGRANGE, INTERP_CUBIC_BSPLINE,
                            INTERP_CUBIC_CATMULL_ROM, INTERP_CUBIC_BC, INTERP_LANCZOS3};
  std::mt19937 rng(7);
  for (const StepForms& f : vector_forms())
    for (int32_t dstWidth = 1; dstWidth <= 37; dstWidth += 2)
      for (uint32_t kind : kinds) {
        // Reductions up to 4x and enlargements; offsets move the taps past
        // both picture edges, so clamped indices repeat.
        const int32_t srcWidth = int32_t(rng() % 150) + 1;
        const double scaleInv = double(srcWidth) / dstWidth;
        const double offset = double(int32_t(rng() % 9) - 4) / 3;
        const AntialiasAxis x = antialias_axis(antialias_support(int32_t(kind)), scaleInv);
        const int32_t taps = int32_t(x.taps);
        std::vector<int32_t> ci(size_t(dstWidth) * taps), ri(taps);
        std::vector<float> cw(ci.size()), rw(taps);
        aa_weights(scaleInv, 1, offset, 0, 0, 0, dstWidth, 1, srcWidth, 1, int32_t(kind), 4, 0,
                   taps, taps, x.radius, x.radius, x.scale, x.scale, ci.data(), ri.data(),
                   cw.data(), rw.data());
        std::vector<uint8_t> row(size_t(srcWidth) * 4);
        for (auto& b : row) b = uint8_t(rng());
        check_horizontal(f, row, dstWidth, taps, ci, cw, "kind taps");
      }
}

TEST(AntialiasVectorSteps, HorizontalMatchesScalarWithRandomTaps) {
  std::mt19937 rng(11);
  for (const StepForms& f : vector_forms())
    for (int32_t width = 1; width <= 40; ++width) {
      const int32_t taps = int32_t(rng() % 40) + 1;
      std::vector<int32_t> idx(size_t(width) * taps);
      std::vector<float> w(idx.size());
      for (size_t k = 0; k < idx.size(); ++k) {
        idx[k] = 4 * int32_t(rng() % 64);
        const uint32_t pick = rng() % 6;
        w[k] = pick == 0 ? 0.0f : pick == 1 ? -0.0f
                                 : std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng);
      }
      std::vector<uint8_t> row(64 * 4);
      for (auto& b : row) b = uint8_t(rng() % 3 == 0 ? 0 : rng());
      check_horizontal(f, row, width, taps, idx, w, "random taps");
    }
}

TEST(AntialiasVectorSteps, AccumulateMatchesScalar) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
  for (const StepForms& f : vector_forms())
    for (int32_t count = 1; count <= 70; ++count) {
      std::vector<float> acc(size_t(count) + 8), work(acc.size());
      for (auto& v : acc) v = value(rng);
      for (auto& v : work) v = value(rng) / 7;
      const float weight = std::uniform_real_distribution<float>(-0.4f, 1.2f)(rng);
      std::vector<float> scalar = acc, vec = acc;
      resize_aa_accumulate_32f(scalar.data(), work.data(), weight, count);
      f.form.accumulate(vec.data(), work.data(), weight, count);
      ASSERT_EQ(0, std::memcmp(scalar.data(), vec.data(), scalar.size() * sizeof(float)))
          << f.name() << " count " << count;
    }
}

TEST(AntialiasVectorSteps, StoreMatchesScalarAndClears) {
  // Values at the rounding edge, outside the range, NaN, and random ones.
  std::vector<float> edge = {0.4999999f, 0.5f,     127.49999f, 127.5f, 254.49998f, 254.5f,
                             255.0f,     255.6f,   -0.0f,      -0.7f,  -1e9f,      1e9f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 3.0f};
  std::mt19937 rng(9);
  for (const StepForms& f : vector_forms())
    for (int32_t width = 1; width <= 21; ++width) {
      std::vector<float> acc(size_t(width) * 4 + 4);
      for (size_t n = 0; n < acc.size(); ++n)
        acc[n] = n < edge.size() && width > 3 ? edge[(n + size_t(width)) % edge.size()]
                                              : std::uniform_real_distribution<float>(-20, 275)(rng);
      std::vector<float> scalarAcc = acc, vecAcc = acc;
      std::vector<uint8_t> scalar(size_t(width) * 4 + 4, 0xcd), vec(scalar);
      resize_aa_store_8u_c4(scalarAcc.data(), scalar.data(), width);
      f.form.store(vecAcc.data(), vec.data(), width);
      ASSERT_EQ(scalar, vec) << f.name() << " width " << width;
      ASSERT_EQ(0, std::memcmp(scalarAcc.data(), vecAcc.data(), acc.size() * sizeof(float)))
          << f.name() << " width " << width;
    }
}

}  // namespace
}  // namespace kresize_test
