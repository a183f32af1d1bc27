// Whole resizes over a table of geometries: the engines against the scalar
// transcription bit for bit, against the exact area mean, with bottom-up
// pictures, and the window start and edge rules of the set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"

using namespace kresize;
using supertest::Picture;
using supertest::Window;

namespace {

// Ratios 1, 1.5, 2, 3, 7.3 and 16; windows starting left of and above the
// picture (whole and fractional), reaching past its right and bottom, and
// ratios just off whole numbers.
const Window kWindows[] = {
    {13, 9, 0, 0, 13, 9, 1, 1, 0, 0},                      // identity
    {23, 17, 0, 0, 16, 12, 1.5, 1.5, 0, 0},                // past right and bottom
    {20, 14, 0, 0, 11, 8, 2, 2, -2.0, -2.0},               // whole-pixel start left/above
    {20, 14, 0, 0, 11, 8, 2, 2, -1.5, -0.5},               // fractional start left/above
    {10, 8, 0, 0, 5, 4, 3, 3, -2.0, -1.0},                 // off every side, integer
    {40, 30, 0, 0, 6, 5, 7.3, 7.3, -3.1, -2.2},            // off every side, fractional
    {64, 48, 1, 1, 3, 2, 16, 16, -8, -8},                  // inside, whole blocks
    {20, 20, 0, 0, 2, 2, 16, 16, -6, -6},                  // blocks wider than the picture
    {12, 3, 0, 0, 4, 1, 3, 3 + 5e-8, 0, 0},                // a hair above a whole ratio
    {12, 3, 0, 0, 3, 1, 3.5, 3 + 5e-8, 0.25, 0},           // the same, fractional engine
    {300, 300, 0, 0, 100, 100, 3 + 5e-8, 3 + 5e-8, 0, 0},  // long run of such rows
    {21, 21, 1, 1, 9, 9, 2 - 5e-8, 2 - 5e-8, 0, 0},        // a hair below a whole ratio
    {30, 50, 2, 1, 17, 6, 1.5, 7.3, -2.7, -6.9},           // mixed ratios and offsets
    {3, 3, 0, 0, 1, 1, 10, 10, -4.3, -4.1},                // strong reduction of a tiny picture
    {9, 40, 0, 0, 4, 10, 2.5, 4, -0.75, -2},               // fractional x, whole y
    {37, 29, 3, 2, 9, 7, 3, 3, 0, 0},                      // integral, window not at 0
};

std::string describe(const Window& w) {
  char text[160];
  std::snprintf(text, sizeof text, "src %dx%d window (%d,%d) %dx%d ratio %.9g x %.9g offset %g,%g",
                w.srcWidth, w.srcHeight, w.dstX, w.dstY, w.dstWidth, w.dstHeight, w.xScaleInv,
                w.yScaleInv, w.xOffsetInv, w.yOffsetInv);
  return text;
}

template <class T>
bool same_element(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) return std::memcmp(&a, &b, sizeof a) == 0;
  else return a == b;
}

// One window for one element type and layout: the engine through the
// dispatcher, with a destination larger than the window prefilled with a
// marker, against the transcription and the exact mean.
template <class T>
void check_window(const Window& w, int32_t channelCount, int32_t stride, bool bottomUp,
                  double tolerance) {
  SCOPED_TRACE(describe(w) + " channels " + std::to_string(channelCount) + " stride " +
               std::to_string(stride) + (bottomUp ? " bottom-up" : ""));
  Picture<T> src(w.srcWidth, w.srcHeight, 8, bottomUp, stride);
  supertest::fill_random(src, uint32_t(w.srcWidth * 31 + w.srcHeight + stride));
  const int32_t dw = w.dstX + w.dstWidth + 2, dh = w.dstY + w.dstHeight + 2;
  Picture<T> got(dw, dh, 8, bottomUp, stride), want(dw, dh, 8, bottomUp, stride);
  const T marker = T(77);
  for (auto* p : {&got, &want})
    for (int32_t y = 0; y < dh; ++y)
      for (int32_t x = 0; x < dw * stride; ++x) p->row(y)[x] = marker;

  const SuperGeometry g = supertest::run_dispatch(src, got, w, channelCount);
  const int32_t channels = channelCount == 4 ? 4 : channelCount == 1 ? 1 : 3;
  supertest::run_reference(g, src, want, w, channels);

  int32_t mismatches = 0;
  double worst = 0, worstTranscription = 0;
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x)
      for (int32_t c = 0; c < stride; ++c) {
        const bool inside = x >= w.dstX && x < w.dstX + w.dstWidth && y >= w.dstY &&
                            y < w.dstY + w.dstHeight && c < channels;
        if (!inside) {
          ASSERT_TRUE(same_element(got.at(x, y, c), marker)) << "written outside at " << x << "," << y;
          continue;
        }
        if (!same_element(got.at(x, y, c), want.at(x, y, c)) && ++mismatches < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": engine "
                        << double(got.at(x, y, c)) << " transcription " << double(want.at(x, y, c));
        const double exact = supertest::exact_area_mean(src, w, x - w.dstX, y - w.dstY, c);
        worst = std::max(worst, std::fabs(double(got.at(x, y, c)) - exact));
        worstTranscription =
            std::max(worstTranscription, std::fabs(double(want.at(x, y, c)) - exact));
      }
  EXPECT_EQ(mismatches, 0);
  EXPECT_LE(worst, tolerance);
  // A transcription off the mean is its own fault (or its compiler's), not
  // the engine's.
  EXPECT_LE(worstTranscription, tolerance) << "transcription off the exact mean";
}

template <class T>
void check_all_windows(int32_t channelCount, int32_t stride, double tolerance) {
  for (const Window& w : kWindows)
    for (bool bottomUp : {false, true}) check_window<T>(w, channelCount, stride, bottomUp, tolerance);
}

TEST(SuperGeometryTable, EightBitAllLayouts) {
  check_all_windows<uint8_t>(4, 4, 1.0);
  check_all_windows<uint8_t>(3, 3, 1.0);
  check_all_windows<uint8_t>(3, 4, 1.0);
  check_all_windows<uint8_t>(1, 1, 1.0);
}

TEST(SuperGeometryTable, SixteenBitAllLayouts) {
  check_all_windows<uint16_t>(4, 4, 1.0);
  check_all_windows<uint16_t>(3, 4, 1.0);
  check_all_windows<uint16_t>(1, 1, 1.0);
  check_all_windows<int16_t>(4, 4, 1.0);
  check_all_windows<int16_t>(3, 3, 1.0);
  check_all_windows<int16_t>(1, 1, 1.0);
}

TEST(SuperGeometryTable, FloatAllLayouts) {
  check_all_windows<float>(4, 4, 0.01);
  check_all_windows<float>(3, 4, 0.01);
  check_all_windows<float>(1, 1, 0.01);
}

// One-channel float windows whose ratios are powers of two go to the fixed
// kernels; the transcription holds them to their own order.
TEST(SuperGeometryTable, FloatPowerOfTwoKernels) {
  for (double rx : {2.0, 4.0, 8.0, 16.0})
    for (double ry : {2.0, 4.0, 8.0, 16.0}) {
      const Window w{int32_t(5 * rx + 1), int32_t(3 * ry), 0, 0, 5, 3, rx, ry, 0, 0};
      check_window<float>(w, 1, 1, false, 0.01);
      check_window<float>(w, 1, 1, true, 0.01);
    }
}

// A window whose start lies exactly on a border left of or above the
// picture starts there: its first columns are edge repeats, nothing shifts.
TEST(SuperGeometryTable, WholeNegativeStartIsNotShifted) {
  const SuperGeometry g = super_geometry(20, 14, 0, 0, 11, 8, 2, 2, -2.0, -4.0, 0);
  EXPECT_TRUE(g.integral);
  EXPECT_EQ(g.leftEdge, 2);
  EXPECT_EQ(g.topEdge, 4);
  EXPECT_EQ(g.srcColumn, 0);
  EXPECT_EQ(g.xFraction, 0);
  EXPECT_EQ(g.srcSpan, 20);

  // A start a hair below a border counts as that border.
  const SuperGeometry h = super_geometry(20, 20, 1, 1, 9, 9, 2 - 5e-8, 2 - 5e-8, 0, 0, 0);
  EXPECT_EQ(h.srcColumn, 2);
  EXPECT_EQ(h.xFraction, 0);
}

// Ratios a hair above a whole number take as many rows as the engine sums,
// so the last picture row is read and no row is read twice.
TEST(SuperGeometryTable, RatioJustAboveWholeReadsEveryRowOnce) {
  for (double xr : {3.0, 3.5}) {
    const Window w{12, 3, 0, 0, xr == 3.0 ? 4 : 3, 1, xr, 3 + 5e-8, 0, 0};
    const SuperGeometry g = super_geometry(w.srcWidth, w.srcHeight, w.dstX, w.dstY, w.dstWidth,
                                           w.dstHeight, w.xScaleInv, w.yScaleInv, w.xOffsetInv,
                                           w.yOffsetInv, 0);
    EXPECT_EQ(g.integral, xr == 3.0);
    EXPECT_EQ(g.bottomEdge, 0);
    EXPECT_EQ(g.srcRows, 3);
    Picture<uint8_t> src(12, 3, 8, false, 1), dst(w.dstWidth, 1, 8, false, 1);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 12; ++x) src.at(x, y, 0) = uint8_t(y * 90);  // 0, 90, 180
    supertest::run_dispatch(src, dst, w, 1);
    for (int32_t x = 0; x < w.dstWidth; ++x) EXPECT_EQ(dst.at(x, 0, 0), 90) << x;
  }
}

int64_t reported_size(int32_t srcWidth, int32_t channels) {
  int32_t size = 0;
  EXPECT_EQ(resize_buffer_size({0, 0, srcWidth, 1}, {0, 0, 1, 1}, channels, INTERP_SUPER, &size),
            STATUS_OK);
  return size;
}

// The size query's figure does not cover a strong reduction of a narrow
// region whose window reaches past both sides; the need is reported apart.
TEST(SuperGeometryTable, NarrowStrongReductionNeedsMoreThanTheQuery) {
  const SuperGeometry g = super_geometry(1, 1, 0, 0, 1, 1, 100, 100, -49, -49, 0);
  EXPECT_EQ(g.leftEdge + g.srcSpan + g.rightEdge, 100);
  EXPECT_GT(super_buffer_need(g, 4, 4, 0), reported_size(1, 4));
  // An ordinary reduction fits well inside it.
  const SuperGeometry o = super_geometry(640, 480, 0, 0, 213, 160, 3, 3, 0, 0, 0);
  EXPECT_LE(super_buffer_need(o, 4, 4, 0), reported_size(640, 4));
}

// Blocks too large for exact 32-bit sums are averaged by the float engine.
TEST(SuperGeometryTable, OversizedBlocksUseTheFloatEngine) {
  EXPECT_TRUE(super_geometry(512, 512, 0, 0, 2, 2, 256, 256, 0, 0, 1).integral);
  EXPECT_FALSE(super_geometry(1024, 512, 0, 0, 1, 2, 1024, 256, 0, 0, 1).integral);
  EXPECT_TRUE(super_geometry(1024, 512, 0, 0, 1, 2, 1024, 256, 0, 0, 0).integral);
  EXPECT_TRUE(super_geometry(1024, 512, 0, 0, 1, 2, 1024, 256, 0, 0, 2).integral);

  const int32_t n = 512;
  Picture<uint16_t> src(n, n, 8, false, 1), dst(1, 1, 8, false, 1);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) src.at(x, y, 0) = 65535;
  supertest::run_dispatch(src, dst, Window{n, n, 0, 0, 1, 1, double(n), double(n), 0, 0}, 1);
  EXPECT_EQ(dst.at(0, 0, 0), 65535);
}

}  // namespace
