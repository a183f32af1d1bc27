// The cubic passes and kernels one by one: the SSE2 passes against their
// scalar form bit for bit, the rounding of the frame against the interior,
// and the kernels the engine never selects against the live ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "resize/cubic_border.h"
#include "resize/cubic_rows.h"
#include "resize/cubic_weights.h"
#include "resize/kernel_table.h"

namespace kresize_test {
namespace {

using namespace kresize;

// Both passes get the same random row, indices and weights, and their float outputs must agree in
// every bit, so a change to the order of the additions in one of them can fail here. Widths 1 to
// 37 cover each remainder after groups of 2, 4, 8 or 16 pixels.
TEST(CubicPasses, Sse2HorizontalPassEqualsScalar) {
  std::mt19937 rng(3);
  for (int32_t width = 1; width <= 37; ++width) {
    const int32_t srcPixels = 3 * width + 8;
    std::vector<uint8_t> row(size_t(srcPixels) * 4);
    for (auto& b : row) b = uint8_t(rng());
    std::vector<int32_t> idx(width);
    std::vector<float> fractions(width), weights(4 * size_t(width));
    for (int32_t i = 0; i < width; ++i) {
      // Base pixels run from 1 to srcPixels - 3, which leaves room for the tap before and the two
      // after. At width 1 the row has 11 pixels, so the base is 1 to 8 and the last tap at most
      // pixel 10. The factor 4 turns a pixel into an element index.
      idx[i] = 4 * (1 + int32_t(rng() % uint32_t(srcPixels - 3)));
      fractions[i] = float(rng() % 1000) / 1000;
    }
    weights_cubic_catmull_rom(fractions.data(), width, weights.data());
    weights[0] = 1e30f;  // large products keep their order too
    std::vector<float> fast(4 * size_t(width)), slow(4 * size_t(width));
    resize_cubic_hpass_8u_c4(row.data(), width, idx.data(), weights.data(), fast.data());
    cubic_hpass_scalar<uint8_t, float, 4>(row.data(), width, 4, idx.data(), weights.data(),
                                          slow.data());
    // memcmp compares raw bits, so +0 and -0 count as different, which a float comparison would
    // let pass.
    ASSERT_EQ(0, std::memcmp(fast.data(), slow.data(), fast.size() * 4)) << width;
  }
}

TEST(CubicPasses, Sse2VerticalPassEqualsScalar) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> value(-400, 700);
  // 1e10 and -1e10 lie outside the 32-bit integer range and 2147483520 is the largest float below
  // 2^31, so these and the NaN exercise the conversion to integer as well as the clamp to a byte.
  const float special[] = {2.5f, 3.5f, -0.5f, 0.5f, 254.5f, 255.5f, 1e10f, -1e10f,
                           std::numeric_limits<float>::quiet_NaN(), 2147483520.0f, -0.6f, 300.2f};
  for (int32_t count = 1; count <= 41; ++count) {
    std::vector<float> rows[4];
    for (auto& r : rows) {
      r.resize(count);
      for (auto& v : r) v = value(rng);
    }
    // Specials go only into row 0, whose weight is 1. The other rows still add their share, so a
    // 2.5 here need not be the final sum, but a NaN stays NaN and 1e10 stays far out of range.
    for (int32_t i = 0; i < count; ++i)
      if (rng() % 3 == 0) rows[0][i] = special[rng() % 12];
    const float rw[4] = {1.0f, float(rng() % 100) / 300, -0.0625f, 0.25f};
    std::vector<uint8_t> fast(count), slow(count);
    resize_cubic_vpass_8u(fast.data(), count, rw, rows[0].data(), rows[1].data(), rows[2].data(),
                          rows[3].data());
    cubic_vpass_scalar<uint8_t, float, CubicRound<uint8_t>>(slow.data(), count, rw, rows[0].data(),
                                                            rows[1].data(), rows[2].data(),
                                                            rows[3].data());
    ASSERT_EQ(fast, slow) << count;
  }
}

// The interior rounds halves to even, the frame adds 0.5000001 and truncates.
TEST(CubicRounding, FrameAgainstInterior) {
  // With these weights and finite rows the sum is the first row's value unchanged, so the rounding
  // is tested without any error from the blend.
  const float one[4] = {1, 0, 0, 0};
  struct Case {
    float sum;
    int interior;
  };
  for (const Case c : {Case{2.5f, 2}, Case{3.5f, 4}, Case{-0.6f, 0}, Case{300.2f, 255}}) {
    // 9 is none of the expected results, so an element left unwritten fails the test.
    uint8_t out[5] = {9, 9, 9, 9, 9};
    const float row[5] = {c.sum, c.sum, c.sum, c.sum, c.sum};
    resize_cubic_vpass_8u(out, 5, one, row, row, row, row);
    for (uint8_t v : out) EXPECT_EQ(v, c.interior) << c.sum;
  }
  // Frame: a 4 x 4 source of 5s, one top-outside pixel whose row weights put
  // one half on the first row: 2.5 stores 3.
  struct Frame {
    float rowWeight;
    uint8_t value;
    int expected;
  };
  // Adding 0.5000001 gives 2.5 -> 3.0 -> 3, -3.2 -> below zero -> 0, and 255 -> 255.5 -> 255. The
  // last case is just under one half and still stores 1, because the added constant is slightly
  // more than one half.
  for (const Frame f : {Frame{0.5f, 5, 3}, Frame{-0.64f, 5, 0}, Frame{1.0f, 255, 255},
                        Frame{0.49999997f, 1, 1}}) {
    std::vector<uint8_t> src(4 * 4 * 4, f.value);
    uint8_t dst[4] = {7, 7, 7, 7};
    const int32_t rowOffset = -16, column = 0;
    // Only the first row and the second column have a weight, and the source holds a single value,
    // so the unrounded result is rowWeight x value whichever taps are read.
    const float rw[4] = {f.rowWeight, 0, 0, 0}, cw[4] = {0, 1, 0, 0};
    // One pixel on the top layer: source row -1, column 0.
    const AxisEdges rows{.outsideLow = 1, .borderLow = 1}, columns{};
    resize_border_cubic_8u_cn({src.data(), dst, 16, 4, 4, 4, 1, 1, &rowOffset, &column, rw, cw,
                               rows, columns},
                              4, 4);
    for (uint8_t v : dst) EXPECT_EQ(v, f.expected) << f.rowWeight << " x " << int(f.value);
  }
  // Signed 16-bit frames round halves away from zero.
  for (const auto& [value, expected] : {std::pair<int16_t, int16_t>{-5, -3}, {5, 3}}) {
    std::vector<int16_t> src(4 * 4, value);
    int16_t dst = 0;
    // Offsets count elements, not bytes: -4 is one row of four 16-bit values above the origin.
    const int32_t rowOffset = -4, column = 0;
    const float rw[4] = {0.5f, 0, 0, 0}, cw[4] = {0, 1, 0, 0};
    const AxisEdges rows{.outsideLow = 1, .borderLow = 1}, columns{};
    resize_border_cubic_16s_c1({src.data(), &dst, 4, 1, 4, 4, 1, 1, &rowOffset, &column, rw, cw,
                                rows, columns});
    EXPECT_EQ(dst, expected);
  }
}

// Interior maps of a source of n x n pixels: positions 1 + k x step while
// they stay below n - 2.
struct InteriorMaps {
  // Element offsets of the base row and column, already multiplied by the row step or the pixel
  // stride.
  std::vector<int32_t> rows, columns;
  std::vector<float> rowFractions, columnFractions, rowWeights, columnWeights;
  std::vector<double> rowWeights64, columnWeights64;
  InteriorMaps(int32_t n, double step, int32_t srcStep, int32_t pixelStride) {
    // The limits keep floor(p) - 1 to floor(p) + 2 inside the source: with n = 23 the base is at
    // most 20 and the last tap 22.
    for (double p = 1; p < n - 2; p += step) {
      rows.push_back(int32_t(std::floor(p)) * srcStep);
      columns.push_back(int32_t(std::floor(p)) * pixelStride);
      rowFractions.push_back(float(p - std::floor(p)));
    }
    columnFractions = rowFractions;
    rowWeights.resize(4 * rows.size());
    weights_cubic_lagrange(rowFractions.data(), int32_t(rows.size()), rowWeights.data());
    columnWeights = rowWeights;
    // The doubles are widened from the float weights and not computed anew, so the 64-bit kernel
    // works with the same coefficients as the float one and only its arithmetic differs.
    rowWeights64.assign(rowWeights.begin(), rowWeights.end());
    columnWeights64 = rowWeights64;
  }
  int32_t size() const { return int32_t(rows.size()); }
};

template <class T>
std::vector<T> run_kernel(int32_t slot, const std::vector<T>& src, int32_t n, int32_t channels,
                          const InteriorMaps& m, const float* rowW, const float* colW) {
  const int32_t ps = channels == 1 ? 1 : channels;
  const int32_t width = m.size(), height = m.size();
  std::vector<T> dst(size_t(width) * height * ps, T(77));
  // The work rows are double for every T, which gives the 64-bit kernels enough room and the
  // narrower ones more than they need.
  std::vector<double> work[4];
  for (auto& w : work) w.resize(size_t(width) * ps);
  // Steps are in elements. The one-channel kernels are called with stride and channel count 0, the
  // others with the real values.
  kernel_table[slot].cubic(src.data(), dst.data(), n * ps, width * ps, width, height,
                           m.rows.data(), m.columns.data(), rowW, colW, work[0].data(),
                           work[1].data(), work[2].data(), work[3].data(), channels == 1 ? 0 : ps,
                           channels == 1 ? 0 : channels);
  return dst;
}

// The alternative set evaluates the same Lagrange cubic in another order;
// the 64-bit set is the live arithmetic in double.
TEST(CubicSpareKernels, AgreeWithTheLiveLagrangeKernels) {
  const int32_t n = 23;
  std::mt19937 rng(8);
  // Step 0.3 repeats source rows (bases 1, 1, 1, 1, 2), while 2.6 jumps by two or three (bases 1,
  // 3, 6, 8, 11).
  for (double step : {0.3, 0.77, 2.6}) {
    for (int32_t channels : {4, 1}) {
      const int32_t ps = channels;
      const InteriorMaps m(n, step, n * ps, channels == 1 ? 1 : ps);
      std::vector<float> srcF(size_t(n) * n * ps);
      std::vector<uint8_t> src8(srcF.size());
      std::vector<double> src64(srcF.size());
      for (size_t i = 0; i < srcF.size(); ++i) {
        // All three sources hold the same whole numbers from 0 to 255, so results of different
        // element types can be compared directly.
        src8[i] = uint8_t(rng());
        srcF[i] = src8[i];
        src64[i] = src8[i];
      }
      const int32_t c1 = channels == 1;
      const auto live32 = run_kernel<float>(c1 ? SLOT_CUBIC_32F_C1 : SLOT_CUBIC_32F_CN, srcF, n, channels, m,
                                            m.rowWeights.data(), m.columnWeights.data());
      // The alternative kernels take one fraction per position, where the live ones take four
      // ready weights.
      const auto alt32 = run_kernel<float>(c1 ? SLOT_CUBIC_ALT_32F_C1 : SLOT_CUBIC_ALT_32F_CN, srcF, n, channels, m,
                                           m.rowFractions.data(), m.columnFractions.data());
      // The kernel signature has float pointers for the weights, so the double arrays are passed
      // through a cast. Handing this slot the float weights would compile and be read wrongly.
      const auto live64 = run_kernel<double>(
          c1 ? SLOT_CUBIC_64F_C1 : SLOT_CUBIC_64F_CN, src64, n, channels, m,
          reinterpret_cast<const float*>(m.rowWeights64.data()),
          reinterpret_cast<const float*>(m.columnWeights64.data()));
      const auto live8 = run_kernel<uint8_t>(c1 ? SLOT_CUBIC_8U_C1 : SLOT_CUBIC_8U_CN, src8, n, channels, m,
                                             m.rowWeights.data(), m.columnWeights.data());
      const auto alt8 = run_kernel<uint8_t>(c1 ? SLOT_CUBIC_ALT_8U_C1 : SLOT_CUBIC_ALT_8U_CN, src8, n, channels, m,
                                            m.rowFractions.data(), m.columnFractions.data());
      ASSERT_EQ(live32.size(), size_t(m.size()) * m.size() * ps);
      for (size_t i = 0; i < live32.size(); ++i) {
        ASSERT_NEAR(alt32[i], live32[i], 2e-3) << step << " " << channels << " " << i;
        ASSERT_NEAR(live64[i], live32[i], 2e-3) << step << " " << channels << " " << i;
        // The two orders of evaluation can land on different sides of a rounding boundary, so
        // bytes may differ by one.
        ASSERT_LE(std::abs(int(alt8[i]) - int(live8[i])), 1) << step << " " << channels << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kresize_test
