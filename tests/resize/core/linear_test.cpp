// Linear resizes of 8-bit four-channel pictures against the exact
// fixed-point model and a double-precision bilinear reference; the SSE2
// passes against their scalar forms.
#include <gtest/gtest.h>

#include <random>

#include "../common/levels.h"
#include "resize/linear_rows.h"
#include "linear_model.h"

namespace kresize_test {
namespace {

using namespace kresize;

// One generator runs through all cases while the loop index seeds each picture, so a failing case
// depends on every draw before it. To replay case 40, run the loop up to 40 instead of starting
// there.
TEST(LinearResize, RandomCasesMatchModelAndReference) {
  std::mt19937 rng(20261216);
  for (int i = 0; i < 2500; ++i) {
    SweepCase c = make_case(rng);
    SCOPED_TRACE(i);
    check_linear_case(c, uint32_t(i), true);
    if (HasFatalFailure()) return;
  }
}

// The source height is 71 - s, so both source dimensions pass through 1 to 70 while their sum
// stays fixed. The destination height is scattered over 1 to 70: s = 10 with d = 21 gives (147 %
// 70) + 1 = 8.
TEST(LinearResize, EverySourceWidthAndHeight) {
  for (int32_t s = 1; s <= 70; ++s) {
    for (int32_t d : {1, 2, s, 2 * s + 1, s / 3 + 1, 71 - s}) {
      SweepCase c{};
      c.srcWidth = s;
      c.srcHeight = 71 - s;
      c.dstWidth = d;
      c.dstHeight = (d * 7) % 70 + 1;
      c.srcPadding = s % 5;
      c.srcBottomUp = s % 2;
      c.call.srcRoi = {0, 0, c.srcWidth, c.srcHeight};
      c.call.dstRoi = {0, 0, c.dstWidth, c.dstHeight};
      // The factors are destination over source, so the whole source maps onto the whole
      // destination. The models divide by them to get back to source positions.
      c.call.xFactor = double(c.dstWidth) / c.srcWidth;
      c.call.yFactor = double(c.dstHeight) / c.srcHeight;
      c.call.xShift = c.call.yShift = 0;
      SCOPED_TRACE(s);
      check_linear_case(c, uint32_t(s * 100 + d), true);
      if (HasFatalFailure()) return;
    }
  }
}

// At factor 1 with no shift, position d + 0.5 - 0.5 is d itself and the weight is 0. An interior
// value v becomes 64v after the horizontal pass and (64v + 32) >> 6 = v after the vertical one, so
// no rounding error is allowed here.
TEST(LinearResize, IdentityIsExact) {
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {7, 5}, {33, 17}, {64, 64}, {70, 1}}) {
    for (bool bottomUp : {false, true}) {
      Picture src(w, h, 3, bottomUp), dst(w, h);
      src.fill_random(uint32_t(w * h));
      int32_t size = 0;
      ResizeRect roi{0, 0, w, h};
      ASSERT_EQ(resize_buffer_size_dispatch(roi, roi, 4, INTERP_LINEAR, &size), STATUS_OK);
      // The size query must use the same regions, channel count and interpolation as the resize,
      // because the buffer is allocated from its answer.
      std::vector<uint8_t> buffer(size);
      ASSERT_EQ(resize_8u_c4_dispatch(src.origin(), w, h, src.step, roi, dst.origin(), dst.step,
                                      roi, 1, 1, 0, 0, INTERP_LINEAR, buffer.data()),
                STATUS_OK);
      EXPECT_TRUE(dst.same_pixels(src)) << w << "x" << h;
    }
  }
}

// Each weight pair sums to 0x4000, so equal taps must give back their own value wherever a pixel
// lies. Channels fixed at 255 and 0 hold the two ends of the range, where a rounding slip would
// wrap or clip.
TEST(LinearResize, ConstantPictureStaysConstant) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    SweepCase c = make_case(rng);
    Picture src(c.srcWidth, c.srcHeight, c.srcPadding, c.srcBottomUp);
    src.fill(uint8_t(i), 255, 0, uint8_t(255 - i));
    Picture dst(c.dstWidth, c.dstHeight);
    int32_t size = 0;
    ASSERT_EQ(resize_buffer_size_dispatch(c.call.srcRoi, c.call.dstRoi, 4, INTERP_LINEAR, &size),
              STATUS_OK);
    std::vector<uint8_t> buffer(size);
    int32_t status = resize_8u_c4_dispatch(
        src.origin(), src.width, src.height, src.step, c.call.srcRoi, dst.origin(), dst.step,
        c.call.dstRoi, c.call.xFactor, c.call.yFactor, c.call.xShift, c.call.yShift,
        INTERP_LINEAR, buffer.data());
    // A random case may have an empty window. The resize then reports that there is nothing to do,
    // and no pixel is left to compare.
    if (status == STATUS_NOTHING_TO_DO) continue;
    ASSERT_EQ(status, STATUS_OK);
    // Only the window is compared, because the rest of dst keeps the zeros it was constructed
    // with.
    ModelWindow w = model_window(src, c.call);
    for (int32_t y = w.y0; y < w.y1; ++y)
      for (int32_t x = w.x0; x < w.x1; ++x) {
        const uint8_t* p = dst.pixel(x, y);
        ASSERT_TRUE(p[0] == uint8_t(i) && p[1] == 255 && p[2] == 0 && p[3] == uint8_t(255 - i));
      }
  }
}

// With one source pixel, positions run from -0.375 to 0.375 at factor 4. Each one is either below
// 0 or at least height - 1 = 0, so the model treats every pixel as border and both taps fall on
// the single pixel.
TEST(LinearResize, SinglePixelSourceFillsWindow) {
  Picture src(1, 1), dst(4, 4);
  src.fill(10, 20, 30, 40);
  ResizeRect s{0, 0, 1, 1}, d{0, 0, 4, 4};
  int32_t size = 0;
  ASSERT_EQ(resize_buffer_size_dispatch(s, d, 4, INTERP_LINEAR, &size), STATUS_OK);
  std::vector<uint8_t> buffer(size);
  ASSERT_EQ(resize_8u_c4_dispatch(src.origin(), 1, 1, 4, s, dst.origin(), dst.step, d, 4, 4, 0, 0,
                                  INTERP_LINEAR, buffer.data()),
            STATUS_OK);
  Picture expected(4, 4);
  expected.fill(10, 20, 30, 40);
  EXPECT_TRUE(dst.same_pixels(expected));
}

// Worked values of the fixed-point arithmetic.
TEST(RoundingPolicies, ScalarAndSinglePrecision) {
  // Halves round away from zero, results outside the type's range stop at its limits, and NaN
  // becomes 0 for bytes. Float elements pass through unrounded.
  EXPECT_EQ(RoundScalar<uint8_t>::apply(254.4), 254);
  EXPECT_EQ(RoundScalar<uint8_t>::apply(254.5), 255);
  EXPECT_EQ(RoundScalar<uint8_t>::apply(300.0), 255);
  EXPECT_EQ(RoundScalar<uint8_t>::apply(-3.0), 0);
  EXPECT_EQ(RoundScalar<uint8_t>::apply(std::nan("")), 0);
  EXPECT_EQ(RoundScalar<int16_t>::apply(-2.5), -3);
  EXPECT_EQ(RoundScalar<int16_t>::apply(-2.4), -2);
  EXPECT_EQ(RoundScalar<int16_t>::apply(0.0), 0);
  EXPECT_EQ(RoundScalar<int16_t>::apply(2.5), 3);
  EXPECT_EQ(RoundScalar<int16_t>::apply(-40000.0), -32768);
  EXPECT_EQ(RoundScalar<uint16_t>::apply(65535.4), 65535);
  EXPECT_EQ(RoundScalar<uint16_t>::apply(70000.0), 65535);
  EXPECT_EQ(RoundScalar<float>::apply(0.25), 0.25f);
  EXPECT_EQ(RoundSingle<uint16_t>::apply(2.5f), 3);
  EXPECT_EQ(RoundSingle<uint16_t>::apply(2.4f), 2);
  EXPECT_EQ(RoundSingle<uint16_t>::apply(-1.0f), 0);
  EXPECT_EQ(RoundSingle<int16_t>::apply(-2.5f), -3);
  EXPECT_EQ(RoundSingle<int16_t>::apply(-2.4f), -2);
  // The result stays at the type's maximum: rounding 32767.9 to the nearest integer would give
  // 32768, which does not fit int16_t.
  EXPECT_EQ(RoundSingle<int16_t>::apply(32767.9f), 32767);
  EXPECT_EQ(RoundSingle<float>::apply(-0.75f), -0.75f);
  // Alternative 32f vertical pass: A + (B - A) x f.
  EXPECT_EQ(LinearFloat<float>::vertical(1.0f, 3.0f, 0.5f), 2.0f);
}

TEST(LinearArithmetic, WorkedValues) {
  EXPECT_EQ(q14_weight(0.25), 4096);
  EXPECT_EQ(q14_weight(0.0), 0);
  // A border value is rounded once: (10 + 21) * 8192 + 8192 is exactly 16 << 14, so 15.5 becomes
  // 16. The next line has a true value of 15, which the added half leaves alone.
  EXPECT_EQ(LinearQ14::border(10, 21, {0x2000, 0x2000}), 16);
  EXPECT_EQ(LinearQ14::border(10, 20, {0x2000, 0x2000}), 15);
  // The horizontal pass keeps six fraction bits: 15.5 * 64 = 992. The vertical pass then adds 32
  // and shifts by 6, so 992 becomes 1024 >> 6 = 16.
  EXPECT_EQ(LinearQ14::horizontal(10, 21, {0x2000, 0x2000}), 992);
  EXPECT_EQ(LinearQ14::vertical(992, 992, 0x2000), 16);
  // Weight 0 must select the upper row alone and 0x4000 the lower row alone; 999 is there to show
  // up if the other row leaks in.
  EXPECT_EQ(LinearQ14::vertical(6400, 999, 0), (6400 + 32) >> 6);
  EXPECT_EQ(LinearQ14::vertical(999, 6400, 0x4000), (6400 + 32) >> 6);
  EXPECT_EQ(LinearQ14::vertical(LinearQ14::horizontal(77, 5, {0x4000, 0}),
                                LinearQ14::horizontal(1, 2, {0x4000, 0}), 0),
            77);
  // Float types: border rounding of 16-bit values.
  EXPECT_EQ(LinearFloat<int16_t>::border(-5, 0, 0.5f), -3);  // -2.5
  EXPECT_EQ(LinearFloat<int16_t>::border(0, 5, 0.5f), 3);    // 2.5
  EXPECT_EQ(LinearFloat<uint16_t>::border(0, 5, 0.5f), 3);   // 2.5
  EXPECT_EQ(LinearFloat<uint16_t>::border(0, 6, 0.4f), 2);   // 2.4
}

// Every vector form of the 8-bit passes that this processor can run against
// the scalar reference (the SSE2 baseline always, AVX2 where it has it).
std::vector<LevelForm<Linear8uForms>> vector_forms() { return runnable_forms(linear_8u_forms); }

TEST(LinearVectorPasses, HorizontalMatchesScalar) {
  std::mt19937 rng(3);
  std::vector<uint8_t> upperRow(4 * 80), lowerRow(4 * 80);
  for (auto& b : upperRow) b = uint8_t(rng());
  for (auto& b : lowerRow) b = uint8_t(rng());
  for (const auto& f : vector_forms()) {
    for (int32_t width = 1; width <= 40; ++width) {
      std::vector<int32_t> index(width);
      std::vector<Q14Pair> weights(width);
      for (int32_t j = 0; j < width; ++j) {
        // Indices are byte offsets of pixels 0 to 78, so the right-hand tap four bytes further on
        // still lies inside the 80-pixel row.
        index[j] = 4 * int32_t(rng() % 79);
        // Every fifth pixel takes an end weight, 0 or 0x4000; the others are drawn from the full
        // closed range. The pair must sum to 0x4000.
        uint16_t w = j % 5 == 0 ? uint16_t(0x4000 * (j % 2)) : uint16_t(rng() % 0x4001);
        weights[j] = {uint16_t(0x4000 - w), w};
      }
      alignas(16) int16_t scalarU[4 * 40 + 8], scalarL[4 * 40 + 8];
      alignas(16) int16_t vecU[4 * 40 + 8], vecL[4 * 40 + 8];
      // Horizontal results lie between 0 and 255 * 64 = 16320, so -7 can only be an untouched
      // element. Since whole arrays are compared, a form that writes past 4 * width elements fails
      // even if its pixels are right.
      std::fill(std::begin(scalarU), std::end(scalarU), int16_t(-7));
      std::fill(std::begin(scalarL), std::end(scalarL), int16_t(-7));
      std::fill(std::begin(vecU), std::end(vecU), int16_t(-7));
      std::fill(std::begin(vecL), std::end(vecL), int16_t(-7));
      linear_hpass_scalar<LinearQ14, 4>(upperRow.data(), width, 4, index.data(), weights.data(),
                                        scalarU);
      linear_hpass_scalar<LinearQ14, 4>(lowerRow.data(), width, 4, index.data(), weights.data(),
                                        scalarL);
      f.form.horizontal(upperRow.data(), width, index.data(), weights.data(), vecU);
      ASSERT_EQ(0, std::memcmp(vecU, scalarU, sizeof vecU)) << f.name() << " " << width;
      // The single-row call has already left correct values in vecU. Without this refill, a pair
      // form that never wrote its upper row would still pass.
      std::fill(std::begin(vecU), std::end(vecU), int16_t(-7));
      f.form.horizontalPair(upperRow.data(), lowerRow.data(), width, index.data(), weights.data(), vecU,
                       vecL);
      ASSERT_EQ(0, std::memcmp(vecU, scalarU, sizeof vecU)) << f.name() << " pair " << width;
      ASSERT_EQ(0, std::memcmp(vecL, scalarL, sizeof vecL)) << f.name() << " pair " << width;
    }
  }
}

TEST(LinearVectorPasses, VerticalMatchesScalar) {
  std::mt19937 rng(4);
  alignas(16) int16_t a[160], b[160];
  for (int i = 0; i < 160; ++i) {
    // 16320 is 255 * 64, the largest value the horizontal pass yields. Multiples of 7 in a and of
    // 11 in b pin the extremes among random values of the same range.
    a[i] = int16_t(i % 7 == 0 ? 16320 : rng() % 16321);
    b[i] = int16_t(i % 11 == 0 ? 0 : rng() % 16321);
  }
  // Counts are bytes, not pixels: each one from 1 to 70, then steps of 13 up to 148, so the tails
  // left over by a vector loop take many lengths.
  for (const auto& f : vector_forms())
    for (int32_t count = 1; count <= 150; count += (count < 70 ? 1 : 13))
      for (int32_t weight : {0, 1, 0x2000, 0x3fff, 0x4000, int32_t(rng() % 0x4000)})
        for (int misalign : {0, 1, 3}) {
          uint8_t vec[170], scalar[170];
          // All 170 bytes are compared, including those before the misaligned start and after the
          // end. The furthest write allowed is at 3 + 148 = 151 bytes, which leaves a guard area
          // behind it.
          std::memset(vec, 0xAB, sizeof vec);
          std::memset(scalar, 0xAB, sizeof scalar);
          f.form.vertical(vec + misalign, count, weight, a, b);
          linear_vpass_scalar<LinearQ14>(scalar + misalign, count, uint16_t(weight), a, b);
          ASSERT_EQ(0, std::memcmp(vec, scalar, sizeof vec)) << f.name() << " " << count << " " << weight;
        }
}

}  // namespace
}  // namespace kresize_test
