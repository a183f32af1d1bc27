// The SSE2 and AVX2 forms of the 8-bit four-channel antialias steps against
// the scalar steps, bit for bit: horizontal resampling with the taps of every
// kind over odd widths and ratios (plus random taps with negative and zero
// weights), one row or several sharing the taps, the integer pair taps, the
// vertical sums and their rounding.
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

// Column taps of a kind: dstWidth columns from srcWidth at the given
// offset (indices in bytes of four-channel pixels).
struct ColumnTaps {
  int32_t taps;
  std::vector<int32_t> idx;
  std::vector<float> w;
};
ColumnTaps kind_taps(uint32_t kind, int32_t srcWidth, int32_t dstWidth, double offset) {
  const double scaleInv = double(srcWidth) / dstWidth;
  const AntialiasAxis x = antialias_axis(antialias_support(int32_t(kind)), scaleInv);
  ColumnTaps t{int32_t(x.taps), {}, {}};
  t.idx.resize(size_t(dstWidth) * t.taps);
  t.w.resize(t.idx.size());
  std::vector<int32_t> ri(t.taps);
  std::vector<float> rw(t.taps);
  aa_weights(scaleInv, 1, offset, 0, 0, 0, dstWidth, 1, srcWidth, 1, int32_t(kind), 4, 0,
             t.taps, t.taps, x.radius, x.radius, x.scale, x.scale, t.idx.data(), ri.data(),
             t.w.data(), rw.data());
  return t;
}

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
      const uint8_t* in[1] = {row.data()};
      float* out[1] = {vec.data()};
      f.form.rows(in, out, 1, width, taps, count, idx.data() + first, w.data() + first);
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
        const double offset = double(int32_t(rng() % 9) - 4) / 3;
        const ColumnTaps t = kind_taps(kind, srcWidth, dstWidth, offset);
        std::vector<uint8_t> row(size_t(srcWidth) * 4);
        for (auto& b : row) b = uint8_t(rng());
        check_horizontal(f, row, dstWidth, t.taps, t.idx, t.w, "kind taps");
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

// The vertical sums with no tap, from the accumulation row, round out and
// clear it as the scalar store does.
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
      f.form.vertical(vecAcc.data(), nullptr, nullptr, 0, true, vec.data(), width);
      ASSERT_EQ(scalar, vec) << f.name() << " width " << width;
      ASSERT_EQ(0, std::memcmp(scalarAcc.data(), vecAcc.data(), acc.size() * sizeof(float)))
          << f.name() << " width " << width;
    }
}

// Several rows through one call give each row the bits of the scalar
// one-row step; outputs of rows beyond the count stay untouched.
TEST(AntialiasVectorSteps, SeveralRowsMatchTheOneRowStep) {
  std::mt19937 rng(13);
  for (const StepForms& f : vector_forms())
    for (int32_t count = 1; count <= 4; ++count)
      for (int32_t dstWidth : {1, 2, 5, 16, 33})
        for (uint32_t kind : {INTERP_LINEAR, INTERP_CUBIC_BSPLINE, INTERP_LANCZOS3}) {
          const int32_t srcWidth = dstWidth * int32_t(rng() % 5 + 1) + int32_t(rng() % 3);
          const ColumnTaps t = kind_taps(kind, srcWidth, dstWidth, double(rng() % 5) - 2);
          std::vector<std::vector<uint8_t>> src(5, std::vector<uint8_t>(size_t(srcWidth) * 4));
          for (auto& r : src)
            for (auto& b : r) b = uint8_t(rng());
          std::vector<std::vector<float>> scalar(5), vec(5);
          const uint8_t* in[5];
          float* out[5];
          for (int g = 0; g < 5; ++g) {
            scalar[g].assign(size_t(dstWidth) * 4 + 4, -3.0f);
            vec[g] = scalar[g];
            if (g < count)
              resize_aa_hpass_8u_c4(src[g].data(), scalar[g].data(), dstWidth, t.taps, t.taps,
                                    t.idx.data(), t.w.data());
            in[g] = src[g].data();
            out[g] = vec[g].data();
          }
          f.form.rows(in, out, count, dstWidth, t.taps, t.taps, t.idx.data(), t.w.data());
          for (int g = 0; g < 5; ++g)
            ASSERT_EQ(0, std::memcmp(scalar[g].data(), vec[g].data(),
                                     scalar[g].size() * sizeof(float)))
                << f.name() << " rows " << count << " row " << g << " width " << dstWidth;
        }
}

// The pair taps: planned for weights that are integers of up to 30 bits
// over a power of two (16-bit weights at reductions by 2, 4 and 8 with the
// linear and Catmull-Rom kernels, split ones at other ratios, weights
// repeating every column or every second), refused for others (Lanczos
// weights span too many powers of two); where planned, the
// scalar and vector pair forms give the bits of the double step on the
// columns they serve, and the columns at clamped edges are left to the
// double step.
TEST(AntialiasVectorSteps, PairTapsMatchTheDoubleStep) {
  struct Case {
    uint32_t kind;
    double ratio;
    int32_t dstWidth;
    double offset;
    bool planned;
    bool split;
  } cases[] = {
      {INTERP_LINEAR, 2, 1, 0, false, false},  // every tap clamped
      {INTERP_LINEAR, 2, 9, 0, true, false},
      {INTERP_LINEAR, 2, 40, 0.5, true, false},
      {INTERP_LINEAR, 2, 17, -3, true, false},
      {INTERP_LINEAR, 4, 21, 0, true, false},
      {INTERP_LINEAR, 8, 12, 1, true, false},
      {INTERP_CUBIC_CATMULL_ROM, 2, 31, 0, true, false},
      {INTERP_CUBIC_CATMULL_ROM, 4, 13, -1, true, false},
      {INTERP_LINEAR, 0.5, 30, 0, true, false},  // enlarged: two phases
      {INTERP_LINEAR, 6, 15, 0.5, true, true},   // sixths
      {INTERP_LINEAR, 4.5, 20, 0, true, true},   // two phases
      {INTERP_LINEAR, 4.5, 26, 0.25, true, true},
      {INTERP_CUBIC_CATMULL_ROM, 6, 11, 0, true, true},
      {INTERP_CUBIC_CATMULL_ROM, 2.5, 24, 0, false, false},  // weights beyond 30 bits
      {INTERP_CUBIC_BC, 3, 17, 0, true, true},
      // Split weights with fewer than 9 taps: left to the double step.
      {INTERP_LINEAR, 3, 20, 0, false, false},
      {INTERP_CUBIC_CATMULL_ROM, 1.5, 30, 0, false, false},
      {INTERP_CUBIC_BSPLINE, 2, 20, 0, true, true},
      {INTERP_LANCZOS3, 2, 20, 0, false, false},
      {INTERP_LANCZOS3, 1.5, 20, 0, false, false},
  };
  std::mt19937 rng(17);
  for (const Case& c : cases) {
    const int32_t srcWidth = int32_t(std::lround(c.dstWidth * c.ratio));
    const ColumnTaps t = kind_taps(c.kind, srcWidth, c.dstWidth, c.offset);
    std::vector<int32_t> pairs(size_t(c.dstWidth) * t.taps);
    AntialiasPairTaps plan{};
    const bool planned = resize_aa_pair_taps(c.dstWidth, t.taps, t.taps, t.idx.data(),
                                             t.w.data(), pairs.data(), int32_t(pairs.size()),
                                             &plan);
    ASSERT_EQ(planned, c.planned) << c.kind << " ratio " << c.ratio << " width " << c.dstWidth;
    if (!planned) continue;
    EXPECT_EQ(plan.split, c.split) << c.kind << " ratio " << c.ratio;
    // Most columns: all but the clamped ones at both edges.
    EXPECT_GE(2 * (plan.endColumn - plan.firstColumn), c.dstWidth) << c.kind << " ratio " << c.ratio;
    // Four rows of random pixels, extremes included.
    std::vector<std::vector<uint8_t>> src(4, std::vector<uint8_t>(size_t(srcWidth) * 4));
    for (auto& r : src)
      for (auto& b : r) b = rng() % 4 == 0 ? uint8_t(rng() % 2 * 255) : uint8_t(rng());
    const uint8_t* in[4] = {src[0].data(), src[1].data(), src[2].data(), src[3].data()};
    std::vector<std::vector<float>> expected(4);
    for (int g = 0; g < 4; ++g) {
      expected[g].assign(size_t(c.dstWidth) * 4, -3.0f);
      resize_aa_hpass_8u_c4(in[g], expected[g].data(), c.dstWidth, t.taps, t.taps, t.idx.data(),
                            t.w.data());
      // Columns the pair form does not serve keep their old values.
      for (int32_t i = 0; i < c.dstWidth; ++i)
        if (i < plan.firstColumn || i >= plan.endColumn)
          for (int e = 0; e < 4; ++e) expected[g][size_t(i) * 4 + e] = -3.0f;
    }
    std::vector<decltype(&resize_aa_hpass_pairs_8u_c4)> forms = {resize_aa_hpass_pairs_8u_c4};
    for (const StepForms& f : vector_forms()) forms.push_back(f.form.pairs);
    for (size_t form = 0; form < forms.size(); ++form)
      for (int32_t count = 1; count <= 4; ++count) {
        std::vector<std::vector<float>> got(4, std::vector<float>(size_t(c.dstWidth) * 4, -3.0f));
        float* out[4] = {got[0].data(), got[1].data(), got[2].data(), got[3].data()};
        forms[form](in, out, count, t.taps, t.idx.data(), pairs.data(), plan);
        for (int g = 0; g < count; ++g)
          ASSERT_EQ(0, std::memcmp(expected[g].data(), got[g].data(),
                                   got[g].size() * sizeof(float)))
              << "form " << form << " kind " << c.kind << " ratio " << c.ratio << " width "
              << c.dstWidth << " row " << g;
      }
  }
}

// Weights at the limits of the pair taps: integers of 15 bits whose
// magnitudes add up to 65535 go as they are, larger ones split into high
// and low parts up to 30 bits (columns of 9 taps or more); all give the
// double step's bits. 31 bits, NaN, infinity or split weights in shorter
// columns refuse the plan.
TEST(AntialiasVectorSteps, PairTapLimits) {
  struct Case {
    std::vector<float> w;  // two columns of these taps, then zeros up to `taps`
    bool planned;
    int32_t taps = 9;
  } cases[] = {
      {{32767.0f / 32768, 0.5f, 0.25f}, true},
      {{-32767.0f / 32768, 0.5f, -0.5f}, true},
      {{-32767.0f / 32768, 1.0f, 0.0f}, true},  // 1 is 2^15 at that shift: split
      {{1.0f, 0.0f, -0.0f}, true},
      {{32767.0f / 512, 32767.0f / 512, 1.0f / 512}, true},  // sum 65535
      {{32767.0f / 512, 32767.0f / 512, 2.0f / 512}, true},   // sum 65536: split
      {{1.0f, 32768.0f / 32768 * 2, 0.0f}, true},
      {{1.0f / 65536, 0.5f, 0.5f}, true},  // 16 bits of shift: split
      {{0.1f, 0.5f, 0.4f}, true},          // 27 bits of shift: split
      {{-1.0f / 1073741824, 0.5f, 0.5f}, true},  // 0.5 is 2^29 at that shift
      {{1.0f / 2147483648, 0.5f, 0.5f}, false},  // 0.5 is 2^30
      {{-0.75f, 1.0f / 2147483648, 1.75f}, false},
      {{std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f}, false},
      {{std::numeric_limits<float>::infinity(), 0.5f, 0.5f}, false},
      {{0.1f, 0.2f, 0.05f, 0.15f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, true},
      {{-32767.0f / 32768, 1.0f, 0.0f}, false, 3},  // split, 3 taps
      {{32767.0f / 32768, 0.5f, 0.25f}, true, 3},
  };
  std::vector<uint8_t> row(16 * 4);
  for (size_t n = 0; n < row.size(); ++n) row[n] = n % 3 ? 255 : uint8_t(n * 37);
  for (const Case& c : cases) {
    const int32_t taps = c.taps;
    std::vector<int32_t> idx;
    std::vector<float> w;
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t k = 0; k < taps; ++k) {
        idx.push_back(4 * (3 * i + k));
        w.push_back(size_t(k) < c.w.size() ? c.w[size_t(k)] : 0.0f);
      }
    idx.push_back(4 * 15);  // a last column that names the far end of the row
    for (int32_t k = 1; k < taps; ++k) idx.push_back(4 * 15);
    w.insert(w.end(), size_t(taps), 0.0f);
    std::vector<int32_t> pairs(3 * size_t(taps));
    AntialiasPairTaps plan{};
    ASSERT_EQ(c.planned, resize_aa_pair_taps(3, taps, taps, idx.data(), w.data(), pairs.data(),
                                             int32_t(pairs.size()), &plan))
        << c.w[0] << " " << c.w[1] << " " << c.w[2];
    if (!c.planned) continue;
    ASSERT_EQ(plan.firstColumn, 0);
    ASSERT_EQ(plan.endColumn, 2);
    std::vector<float> expected(12, -3.0f);
    resize_aa_hpass_8u_c4(row.data(), expected.data(), 2, taps, taps, idx.data(), w.data());
    std::vector<decltype(&resize_aa_hpass_pairs_8u_c4)> forms = {resize_aa_hpass_pairs_8u_c4};
    for (const StepForms& f : vector_forms()) forms.push_back(f.form.pairs);
    for (auto form : forms) {
      std::vector<float> got(12, -3.0f);
      const uint8_t* in[1] = {row.data()};
      float* out[1] = {got.data()};
      form(in, out, 1, taps, idx.data(), pairs.data(), plan);
      ASSERT_EQ(0, std::memcmp(expected.data(), got.data(), got.size() * sizeof(float)))
          << c.w[0] << " " << c.w[1] << " " << c.w[2];
    }
  }
}

// The columns served repeat their weights every column or every second:
// the plan ends where that pattern breaks, and the columns after it keep
// their values.
TEST(AntialiasVectorSteps, PairTapsStopWhereTheWeightsChange) {
  const float a[3] = {0.25f, 0.5f, 0.25f}, b[3] = {0.25f, 0.625f, 0.125f};
  struct Case {
    const char* columns;  // weights per column
    int32_t end, period;
  } cases[] = {// The last column's pairs would read past the last pixel named.
               {"aaaaaaba", 6, 1}, {"abababababa", 10, 2}, {"ababababbb", 8, 2}};
  for (const Case& c : cases) {
    const int32_t width = int32_t(std::strlen(c.columns));
    std::vector<float> w;
    std::vector<int32_t> idx;
    for (int32_t i = 0; i < width; ++i)
      for (int32_t k = 0; k < 3; ++k) {
        w.push_back(c.columns[i] == 'a' ? a[k] : b[k]);
        idx.push_back(4 * (2 * i + k));
      }
    std::vector<int32_t> pairs(16);
    AntialiasPairTaps plan{};
    ASSERT_TRUE(resize_aa_pair_taps(width, 3, 3, idx.data(), w.data(), pairs.data(),
                                    int32_t(pairs.size()), &plan));
    EXPECT_EQ(plan.firstColumn, 0) << c.columns;
    EXPECT_EQ(plan.endColumn, c.end) << c.columns;
    EXPECT_EQ(plan.period, c.period) << c.columns;
    std::vector<uint8_t> row(size_t(2 * width + 2) * 4);
    for (size_t n = 0; n < row.size(); ++n) row[n] = uint8_t(n * 29 + 3);
    std::vector<float> expected(size_t(width) * 4, -3.0f);
    resize_aa_hpass_8u_c4(row.data(), expected.data(), c.end, 3, 3, idx.data(), w.data());
    std::vector<decltype(&resize_aa_hpass_pairs_8u_c4)> forms = {resize_aa_hpass_pairs_8u_c4};
    for (const StepForms& f : vector_forms()) forms.push_back(f.form.pairs);
    for (auto form : forms) {
      std::vector<float> got(expected.size(), -3.0f);
      const uint8_t* in[1] = {row.data()};
      float* out[1] = {got.data()};
      form(in, out, 1, 3, idx.data(), pairs.data(), plan);
      ASSERT_EQ(0, std::memcmp(expected.data(), got.data(), got.size() * sizeof(float)))
          << c.columns;
    }
  }
}

// The vertical sums round like the scalar store at every step
// of 0..255: the floats a few steps either side of k + 0.4999999 and of
// k + 0.5 for every k, and the ends of the range.
TEST(AntialiasVectorSteps, RoundingAtEveryStep) {
  std::vector<float> values;
  for (int32_t k = -1; k <= 256; ++k)
    for (float edge : {float(k) + 0.4999999f, float(k) + 0.5f}) {
      float v = edge;
      for (int d = 0; d < 6; ++d) v = std::nextafter(v, -1e9f);
      for (int d = 0; d < 12; ++d, v = std::nextafter(v, 1e9f)) values.push_back(v);
    }
  while (values.size() % 16) values.push_back(0.0f);
  const int32_t width = int32_t(values.size() / 4);
  std::vector<float> scalarAcc = values;
  std::vector<uint8_t> expected(values.size());
  resize_aa_store_8u_c4(scalarAcc.data(), expected.data(), width);
  const float* rows[1] = {values.data()};
  const float one = 1.0f;
  for (const StepForms& f : vector_forms()) {
    std::vector<uint8_t> got(values.size());
    f.form.vertical(nullptr, rows, &one, 1, false, got.data(), width);
    EXPECT_EQ(expected, got) << f.name() << " vertical";
  }
}

// The vertical sums against accumulate and store: from +0 or from the
// accumulation row, into the row or rounded out (clearing what was read),
// over tap counts from none to many, with weights +0, -0, negative, and
// values at the rounding edges, NaN and infinities.
TEST(AntialiasVectorSteps, VerticalSumsMatchAccumulateAndStore) {
  const float specials[] = {0.4999999f, 127.5f, 254.49998f, 255.6f, -0.0f, -0.7f, 1e9f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> value(-20.0f, 275.0f);
  for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 21})
    for (int32_t taps : {0, 1, 2, 3, 5, 16})
      for (bool fromAcc : {false, true})
        for (bool out : {false, true}) {
          const size_t n = size_t(width) * 4 + 4;
          std::vector<std::vector<float>> rows(static_cast<size_t>(taps), std::vector<float>(n));
          std::vector<const float*> ptrs;
          std::vector<float> weights;
          for (auto& r : rows) {
            for (auto& v : r) v = rng() % 9 == 0 ? specials[rng() % 10] : value(rng);
            ptrs.push_back(r.data());
            const uint32_t pick = rng() % 6;
            std::uniform_real_distribution<float> weight(-0.4f, 1.2f);
            weights.push_back(pick == 0 ? 0.0f : pick == 1 ? -0.0f : weight(rng));
          }
          std::vector<float> acc(n);
          for (auto& v : acc) v = fromAcc ? value(rng) : 0.0f;
          // Reference: accumulate (from a row of +0 unless it starts from
          // the accumulation row), then store.
          std::vector<float> refAcc = acc;
          if (!fromAcc) std::fill(refAcc.begin(), refAcc.end(), 0.0f);
          for (int32_t k = 0; k < taps; ++k)
            resize_aa_accumulate_32f(refAcc.data(), ptrs[size_t(k)], weights[size_t(k)],
                                     width * 4);
          std::vector<uint8_t> refDst(n, 0xcd);
          if (out) {
            resize_aa_store_8u_c4(refAcc.data(), refDst.data(), width);
            if (!fromAcc) refAcc = acc;  // an accumulation row never read stays as it was
          }
          auto forms = vector_forms();
          std::vector<decltype(&resize_aa_vsum_8u_c4)> sums = {resize_aa_vsum_8u_c4};
          for (const StepForms& f : forms) sums.push_back(f.form.vertical);
          for (size_t s = 0; s < sums.size(); ++s) {
            std::vector<float> gotAcc = acc;
            std::vector<uint8_t> gotDst(n, 0xcd);
            sums[s](gotAcc.data(), ptrs.data(), weights.data(), taps, fromAcc,
                    out ? gotDst.data() : nullptr, width);
            ASSERT_EQ(refDst, gotDst) << "form " << s << " width " << width << " taps " << taps
                                      << " fromAcc " << fromAcc << " out " << out;
            // The same bits, but for the sign of a NaN (an add may take
            // either operand's NaN; the store turns any NaN into 0).
            for (size_t v = 0; v < n; ++v) {
              if (std::isnan(refAcc[v]) && std::isnan(gotAcc[v])) continue;
              ASSERT_EQ(0, std::memcmp(&refAcc[v], &gotAcc[v], sizeof(float)))
                  << "value " << v << " form " << s << " width " << width << " taps " << taps
                  << " fromAcc " << fromAcc << " out " << out;
            }
          }
        }
}

}  // namespace
}  // namespace kresize_test
