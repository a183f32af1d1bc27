// The vector forms of the four-channel 8-bit engines (every level's form this
// processor can run: SSE2, and AVX2 where it has it) against the scalar family,
// bit for bit, over windows of odd sizes, fractional and whole ratios, starts
// that put the window past every side, and bottom-up pictures.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../common/levels.h"
#include "resize/super/super_engines.h"
#include "test_support.h"

using namespace kresize;
using supertest::Picture;
using supertest::Window;
using kresize_test::runnable_forms;

namespace {

// A window of random size, ratio and start; whole ratios (some tall enough
// for the wide column sums) or fractional ones.
Window random_window(std::mt19937& rng, bool whole) {
  auto uni = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  Window w{};
  w.dstWidth = uni(1, 45);
  w.dstHeight = uni(1, 9);
  if (whole) {
    w.xScaleInv = uni(1, 7);
    w.yScaleInv = uni(0, 5) == 0 ? uni(120, 300) : uni(1, 7);
  } else {
    w.xScaleInv = uni(0, 2) == 0 ? 1.5 : real(1, 7);
    w.yScaleInv = uni(0, 2) == 0 ? 1.5 : real(1, 7);
  }
  w.srcWidth = std::max(1, int32_t(w.dstWidth * w.xScaleInv) + uni(-3, 3));
  w.srcHeight = std::max(1, int32_t(w.dstHeight * w.yScaleInv) + uni(-3, 3));
  if (uni(0, 2) == 0) {  // starts left of or above the picture, or inside it
    w.xOffsetInv = whole ? uni(-4, 4) : real(-4, 4);
    w.yOffsetInv = whole ? uni(-4, 4) : real(-4, 4);
  }
  return w;
}

void expect_same(const Picture<uint8_t>& scalar, const Picture<uint8_t>& vector, const Window& w,
                 const char* form) {
  ASSERT_EQ(scalar.bytes, vector.bytes)
      << form << " src " << w.srcWidth << "x" << w.srcHeight << " dst " << w.dstWidth << "x"
      << w.dstHeight << " ratios " << w.xScaleInv << "," << w.yScaleInv << " offsets "
      << w.xOffsetInv << "," << w.yOffsetInv;
}

void check_window(const Window& w, uint32_t seed, bool bottomUp) {
  const SuperGeometry g = super_geometry(w.srcWidth, w.srcHeight, w.dstX, w.dstY, w.dstWidth,
                                         w.dstHeight, w.xScaleInv, w.yScaleInv, w.xOffsetInv,
                                         w.yOffsetInv, 0);
  if (g.tooLarge || g.srcSpan < 1 || g.srcRows < 1) return;
  Picture<uint8_t> src(w.srcWidth, w.srcHeight, 3, bottomUp, 4);
  supertest::fill_random(src, seed);
  Picture<uint8_t> scalar(w.dstWidth, w.dstHeight, 5, bottomUp, 4), vector = scalar;
  const uint8_t* first = src.row(g.srcRow) + g.srcColumn * 4;
  const double af = w.areaFactor();
  supertest::WorkBuffer a(super_buffer_need(g, 4, 4, 0)), b(super_buffer_need(g, 4, 4, 0));
  auto aligned = [](void* p) {
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
  };
  if (g.integral) {
    super::resize_integer<uint8_t, 4>(first, scalar.origin(), src.step, scalar.step,
                                      g.srcSpan, w.dstWidth, w.dstHeight, g.topEdge,
                                      g.bottomEdge, g.leftEdge, g.rightEdge, w.xScaleInv,
                                      w.yScaleInv, af, 4, aligned(a.get()));
    for (const auto& f : runnable_forms(super_8u_c4_int_forms)) {
      f.form({first, vector.origin(), src.step, vector.step, g.srcSpan, w.dstWidth,
              w.dstHeight, g.topEdge, g.bottomEdge, g.leftEdge, g.rightEdge, 0, 0, w.xScaleInv,
              w.yScaleInv, af, 4, aligned(b.get())});
      expect_same(scalar, vector, w, f.name());
    }
    return;
  } else {
    super::resize_fractional<uint8_t, 4>(first, scalar.origin(), src.step, scalar.step,
                                         g.srcSpan, w.dstWidth, w.dstHeight, g.topEdge,
                                         g.bottomEdge, g.leftEdge, g.rightEdge, g.xFraction,
                                         g.yFraction, w.xScaleInv, w.yScaleInv, af, 4,
                                         aligned(a.get()));
    for (const auto& f : runnable_forms(super_8u_c4_forms)) {
      f.form({first, vector.origin(), src.step, vector.step, g.srcSpan, w.dstWidth,
              w.dstHeight, g.topEdge, g.bottomEdge, g.leftEdge, g.rightEdge, g.xFraction,
              g.yFraction, w.xScaleInv, w.yScaleInv, af, 4, aligned(b.get())});
      expect_same(scalar, vector, w, f.name());
    }
    return;
  }
}

TEST(SuperSse2, FormsMatchTheScalarFamilyBitForBit) {
  std::mt19937 rng(23);
  for (int32_t i = 0; i < 400; ++i) {
    const bool whole = i % 2 == 0;
    const Window w = random_window(rng, whole);
    check_window(w, uint32_t(i), i % 3 == 0);
  }
}

// Wide windows: the four-pixel and band loops with their remainders, and
// the halving path next to whole ratios whose sums go through double.
TEST(SuperSse2, WideWindowsMatchTheScalarFamily) {
  const Window windows[] = {
      {1920 / 4, 36, 0, 0, 960 / 4, 18, 2, 2, 0, 0},      {301, 23, 0, 0, 150, 11, 2, 2, 0, 0},
      {300, 24, 0, 0, 150, 12, 2, 2, -1, -1},            {387, 40, 0, 0, 129, 10, 3, 4, 0, 0},
      {600, 30, 0, 0, 400, 20, 1.5, 1.5, 0, 0},           {601, 31, 0, 0, 400, 20, 1.5, 1.5, 0.25, -0.5},
      {1000, 27, 0, 0, 313, 10, 3.2, 2.7, 0, 0},          {259, 9, 0, 0, 257, 9, 1.0078125, 1, 0, 0},
      {1700, 7, 0, 0, 1133, 4, 1.5, 1.5, -0.7, 0.3},     {3000, 5, 0, 0, 1100, 3, 2.7, 1.2, 0, 0},
      {1000, 8, 0, 0, 500, 4, 2, 2, 0, 0},                {262, 512, 0, 0, 131, 4, 2, 128, 0, 0},
  };
  uint32_t seed = 1;
  for (const Window& w : windows) {
    check_window(w, seed, seed % 2 == 0);
    ++seed;
  }
}

}  // namespace
