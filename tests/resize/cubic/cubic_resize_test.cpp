// Cubic resizes through the entry: the exact model over seeded sweeps, the
// double cubic within 1, constant pictures, the identity, bottom-up sources,
// and every element type and layout of the engine.
#include <gtest/gtest.h>

#include "cubic_layouts.h"
#include "cubic_sweep.h"

namespace kresize_test {
namespace {

using namespace kresize;

TEST(CubicResize, SweepMatchesTheModelAndTheDoubleCubic) {
  std::mt19937 rng(41);
  for (int i = 0; i < 400; ++i) {
    const SweepCase c = make_cubic_case(rng, kCubicKinds[i % 4]);
    SCOPED_TRACE(i);
    check_cubic_case(c, uint32_t(i) * 3 + 1, true);
    if (HasFatalFailure()) return;
  }
}

// Fixed geometries that reach every layer and the ring's cases: up-scaling
// by 8 and by 2 (rows that share a source row), down-scaling by 2 and by 5
// (rows that skip two or four), a 4-wide source down to 2 columns (no
// interior).
TEST(CubicResize, FixedGeometries) {
  struct Geometry {
    int32_t sw, sh, dw, dh;
  };
  const Geometry geometries[] = {{4, 4, 32, 32}, {9, 7, 18, 14}, {40, 30, 20, 15},
                                 {50, 45, 10, 9}, {4, 4, 2, 2}, {5, 33, 13, 4}};
  uint32_t seed = 5;
  for (const Geometry& g : geometries)
    for (uint32_t kind : kCubicKinds)
      for (bool bottomUp : {false, true}) {
        SweepCase c{};
        c.srcWidth = g.sw, c.srcHeight = g.sh, c.srcBottomUp = bottomUp;
        c.dstWidth = g.dw, c.dstHeight = g.dh;
        c.call = {{0, 0, g.sw, g.sh}, {0, 0, g.dw, g.dh}, double(g.dw) / g.sw,
                  double(g.dh) / g.sh, 0, 0, kind};
        SCOPED_TRACE(::testing::Message() << g.sw << "x" << g.sh << " -> " << g.dw << "x" << g.dh
                                          << " kind " << kind << " bottom-up " << bottomUp);
        check_cubic_case(c, seed += 2, true);
        if (HasFatalFailure()) return;
      }
}

Picture resize_whole(const Picture& src, int32_t dw, int32_t dh, uint32_t kind, double xShift = 0,
                     double yShift = 0) {
  Picture dst(dw, dh);
  dst.fill_random(3);
  const ResizeRect s{0, 0, src.width, src.height}, d{0, 0, dw, dh};
  int32_t size = 0;
  EXPECT_EQ(resize_buffer_size_dispatch(s, d, 4, kind, &size), STATUS_OK);
  std::vector<uint8_t> buffer(size);
  EXPECT_EQ(resize_8u_c4_dispatch(src.origin(), src.width, src.height, src.step, s, dst.origin(),
                                  dst.step, d, double(dw) / src.width, double(dh) / src.height,
                                  xShift, yShift, kind, buffer.data()),
            STATUS_OK);
  return dst;
}

TEST(CubicResize, ConstantPicturesStayConstant) {
  Picture src(23, 17);
  src.fill(200, 0, 255, 17);
  for (uint32_t kind : kCubicKinds)
    for (auto [dw, dh] : {std::pair{61, 40}, {9, 5}, {23, 17}, {4, 70}})
      for (double shift : {0.0, 0.3}) {
        const Picture dst = resize_whole(src, dw, dh, kind, shift, -shift);
        const ResizeCall call{{0, 0, 23, 17}, {0, 0, dw, dh}, dw / 23.0, dh / 17.0, shift, -shift};
        const ModelWindow w = model_window(src, call);
        for (int32_t y = w.y0; y < w.y1; ++y)
          for (int32_t x = w.x0; x < w.x1; ++x) {
            const uint8_t* p = dst.pixel(x, y);
            ASSERT_TRUE(p[0] == 200 && p[1] == 0 && p[2] == 255 && p[3] == 17)
                << kind << " " << dw << "x" << dh << " at " << x << "," << y;
          }
      }
}

TEST(CubicResize, CatmullRomIdentityGivesTheSource) {
  for (bool bottomUp : {false, true}) {
    Picture src(37, 29, 0, bottomUp);
    src.fill_random(12);
    EXPECT_TRUE(resize_whole(src, 37, 29, INTERP_CUBIC_CATMULL_ROM).same_pixels(src));
  }
}

// The bottom rows are told apart by their source position, so a bottom-up
// source (negative step) gives the same picture as the same rows top-down.
TEST(CubicResize, BottomUpSourceGivesTheSameResult) {
  for (uint32_t kind : kCubicKinds)
    for (auto [dw, dh] : {std::pair{30, 45}, {7, 6}, {16, 16}}) {
      Picture down(8, 11), up(8, 11, 0, true);
      down.fill_random(kind);
      for (int32_t y = 0; y < 11; ++y) std::memcpy(up.pixel(0, y), down.pixel(0, y), 8 * 4);
      EXPECT_TRUE(resize_whole(down, dw, dh, kind).same_pixels(resize_whole(up, dw, dh, kind)))
          << kind << " " << dw << "x" << dh;
    }
}

TEST(CubicLayouts, Bytes) { check_cubic_layout_cases<uint8_t>(40, 1); }
TEST(CubicLayouts, Unsigned16) { check_cubic_layout_cases<uint16_t>(40, 2); }
TEST(CubicLayouts, Signed16) { check_cubic_layout_cases<int16_t>(40, 3); }
TEST(CubicLayouts, Float) { check_cubic_layout_cases<float>(40, 4); }

}  // namespace
}  // namespace kresize_test
