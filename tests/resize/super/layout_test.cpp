// Members of one element type agree across layouts: one channel with channel
// 0 of four, three channels (at stride 3 or 4) with the first three of four,
// planes with the one-channel member per plane.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace kresize;
using supertest::Picture;
using supertest::Window;

namespace {

// Fractional ratios below 4 keep the one-channel order equal to the
// four-channel one; integer ratios sum exactly in any order.
const Window kLayoutWindows[] = {
    {25, 19, 0, 0, 17, 13, 1.5, 1.5, -0.5, 0.25},
    {25, 19, 0, 0, 9, 7, 3, 3, -1, -2},
    {25, 19, 0, 0, 9, 7, 2.75, 3.9, 0.4, -0.6},
    {64, 40, 0, 0, 4, 3, 16, 16, 0, -4},
};

template <class T>
void fill_four(Picture<T>& four, uint32_t seed) {
  supertest::fill_random(four, seed);
}

// Resizes the same random pixels as four, three and one interleaved channels and as four planes,
// then compares the results, with d4 as the common yardstick. Agreement is all it proves, since no
// exact mean is computed here. With oneChannelExact false, just d1 against d4 is relaxed, to 1e-3.
// A failed ASSERT leaves this helper alone, so the caller goes on with the next element type.
template <class T>
void check_layouts(const Window& w, bool oneChannelExact = true) {
  Picture<T> four(w.srcWidth, w.srcHeight, 8, false, 4);
  fill_four(four, 11);
  Picture<T> three(w.srcWidth, w.srcHeight, 8, false, 3), one(w.srcWidth, w.srcHeight, 8, false, 1);
  for (int32_t y = 0; y < w.srcHeight; ++y)
    for (int32_t x = 0; x < w.srcWidth; ++x) {
      for (int32_t c = 0; c < 3; ++c) three.at(x, y, c) = four.at(x, y, c);
      one.at(x, y, 0) = four.at(x, y, 0);
    }
  const int32_t dw = w.dstX + w.dstWidth, dh = w.dstY + w.dstHeight;
  Picture<T> d4(dw, dh, 8, false, 4), d3s4(dw, dh, 8, false, 4), d3(dw, dh, 8, false, 3),
      d1(dw, dh, 8, false, 1);
  // Marks the fourth element of every destination pixel, so that a three-channel resize at stride
  // 4 that writes it shows up in the comparison below.
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x) d3s4.at(x, y, 3) = T(123);
  supertest::run_dispatch(four, d4, w, 4);
  supertest::run_dispatch(four, d3s4, w, 3);  // the fourth source element must not matter
  supertest::run_dispatch(three, d3, w, 3);
  supertest::run_dispatch(one, d1, w, 1);

  // Planar: four planes through the one-channel member, against each plane
  // resized alone.
  std::vector<Picture<T>> planes, planeOut, alone;
  for (int32_t p = 0; p < 4; ++p) {
    planes.emplace_back(w.srcWidth, w.srcHeight, 8, false, 1);
    for (int32_t y = 0; y < w.srcHeight; ++y)
      for (int32_t x = 0; x < w.srcWidth; ++x) planes[p].at(x, y, 0) = four.at(x, y, p);
    planeOut.emplace_back(dw, dh, 8, false, 1);
    alone.emplace_back(dw, dh, 8, false, 1);
    supertest::run_dispatch(planes[p], alone[p], w, 1);
  }
  const void* srcPlanes[4];
  void* dstPlanes[4];
  // The pointers are collected in a loop of their own, once the vectors have stopped growing:
  // emplace_back can relocate the pictures, which could leave earlier pointers stale.
  for (int32_t p = 0; p < 4; ++p) {
    srcPlanes[p] = planes[p].origin();
    // The destination pointer is the window's first pixel, while the source pointer stays at the
    // picture origin. With the windows of kLayoutWindows, which start at 0,0, the offset is zero.
    dstPlanes[p] = planeOut[p].row(w.dstY) + w.dstX;
  }
  const SuperGeometry g = super_geometry(w.srcWidth, w.srcHeight, w.dstX, w.dstY, w.dstWidth,
                                         w.dstHeight, w.xScaleInv, w.yScaleInv, w.xOffsetInv,
                                         w.yOffsetInv, supertest::data_type<T>());
  supertest::WorkBuffer buffer(super_buffer_need(g, 1, 4, 1));
  resize_super(srcPlanes, w.srcWidth, w.srcHeight, planes[0].step, dstPlanes, planeOut[0].step,
               w.dstX, w.dstY, w.dstWidth, w.dstHeight, w.xScaleInv, w.yScaleInv, w.xOffsetInv,
               w.yOffsetInv, w.areaFactor(), buffer.get(), 1, 4, supertest::data_type<T>(), 1);

  for (int32_t y = w.dstY; y < dh; ++y)
    for (int32_t x = w.dstX; x < dw; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(d3.at(x, y, c), d4.at(x, y, c)) << x << "," << y << " channel " << c;
        ASSERT_EQ(d3s4.at(x, y, c), d4.at(x, y, c)) << x << "," << y << " channel " << c;
      }
      ASSERT_EQ(d3s4.at(x, y, 3), T(123));
      // At 16 x 16 the largest 16-bit block sum is 256 * 65535 = 16776960, well inside 32 bits, so
      // integer types can be held to equality.
      if (oneChannelExact) ASSERT_EQ(d1.at(x, y, 0), d4.at(x, y, 0)) << x << "," << y;
      else ASSERT_NEAR(d1.at(x, y, 0), d4.at(x, y, 0), 1e-3) << x << "," << y;
      for (int32_t p = 0; p < 4; ++p) ASSERT_EQ(planeOut[p].at(x, y, 0), alone[p].at(x, y, 0));
    }
}

TEST(SuperLayouts, MembersAgreeAcrossLayouts) {
  for (const Window& w : kLayoutWindows) {
    SCOPED_TRACE(w.xScaleInv);
    check_layouts<uint8_t>(w);
    check_layouts<uint16_t>(w);
    check_layouts<int16_t>(w);
  }
  // Float one-channel sums follow an order of their own in the integer
  // member (and the fixed kernels); they agree to the last bits only.
  for (const Window& w : kLayoutWindows)
    check_layouts<float>(w, w.xScaleInv != std::floor(w.xScaleInv));
}

TEST(SuperLayouts, ConstantPicturesStayConstantEverywhere) {
  // Each window starts left of and above the picture and ends past its right side; the last also
  // passes the bottom. For example, 6 outputs at ratio 1.5 from -1.3 end at 7.7 over 7 columns.
  // Repeated edge pixels must therefore carry exactly the weight of the uncovered area, or the
  // constant would drift.
  const Window windows[] = {{7, 5, 0, 0, 6, 4, 1.5, 1.25, -1.3, -0.7},
                            {7, 5, 0, 0, 3, 2, 3, 3, -1, -1},
                            {3, 2, 0, 0, 1, 1, 9.5, 9.5, -3.2, -4.1}};
  for (const Window& w : windows) {
    // Includes both ends of the range: at 65535 a sum that wrapped would show at once, while tiny
    // weight errors must vanish in the rounding.
    for (uint16_t v : {0, 1, 256, 32768, 65535}) {
      Picture<uint16_t> src(w.srcWidth, w.srcHeight, 8, false, 4),
          dst(w.dstWidth, w.dstHeight, 8, false, 4);
      for (int32_t y = 0; y < w.srcHeight; ++y)
        for (int32_t x = 0; x < w.srcWidth * 4; ++x) src.row(y)[x] = v;
      supertest::run_dispatch(src, dst, w, 4);
      for (int32_t y = 0; y < w.dstHeight; ++y)
        for (int32_t x = 0; x < w.dstWidth * 4; ++x) ASSERT_EQ(dst.row(y)[x], v);
    }
    // Float results are not rounded to whole numbers, so small weight errors remain. The tolerance
    // is relative, 0.1 for 1000, and fabs keeps it positive for -0.5.
    for (float v : {1.0f, 1000.0f, -0.5f}) {
      Picture<float> src(w.srcWidth, w.srcHeight, 8, false, 1),
          dst(w.dstWidth, w.dstHeight, 8, false, 1);
      for (int32_t y = 0; y < w.srcHeight; ++y)
        for (int32_t x = 0; x < w.srcWidth; ++x) src.at(x, y, 0) = v;
      supertest::run_dispatch(src, dst, w, 1);
      for (int32_t y = 0; y < w.dstHeight; ++y)
        for (int32_t x = 0; x < w.dstWidth; ++x) ASSERT_NEAR(dst.at(x, y, 0), v, 1e-4 * std::fabs(v));
    }
  }
}

}  // namespace
