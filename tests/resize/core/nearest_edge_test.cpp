// Nearest-neighbour resizes and kernels; the edge passes.
#include <gtest/gtest.h>

#include <vector>

#include "../common/picture.h"
#include "resize/kernel_table.h"
#include "resize/resize_internal.h"

namespace kresize_test {
namespace {

using namespace kresize;

int32_t resize(const Picture& src, Picture& dst, ResizeRect s, ResizeRect d, double fx, double fy,
               uint32_t word) {
  int32_t size = 0;
  EXPECT_GE(resize_buffer_size_dispatch(s, d, 4, word, &size), 0);
  std::vector<uint8_t> buffer(size);
  return resize_8u_c4_dispatch(src.origin(), src.width, src.height, src.step, s, dst.origin(),
                               dst.step, d, fx, fy, 0, 0, word, buffer.data());
}

TEST(NearestResize, DoublingMakesBlocks) {
  Picture src(2, 2), dst(4, 4);
  src.fill_random(5);
  ASSERT_EQ(resize(src, dst, {0, 0, 2, 2}, {0, 0, 4, 4}, 2, 2, INTERP_NEAREST), STATUS_OK);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(0, std::memcmp(dst.pixel(x, y), src.pixel(x / 2, y / 2), 4)) << x << "," << y;
}

TEST(NearestResize, MatchesTruncatedPositions) {
  // Reductions and enlargements over odd sizes, bottom-up sources included;
  // rows in groups of four use their own rounding, so heights vary.
  for (auto [sw, sh, dw, dh] : {std::array{7, 9, 3, 5}, {5, 5, 13, 11}, {64, 33, 17, 7},
                                {3, 70, 9, 70}, {1, 1, 6, 2}}) {
    Picture src(sw, sh, 3, sh % 2 == 1), dst(dw, dh);
    src.fill_random(uint32_t(sw * sh));
    const double fx = double(dw) / sw, fy = double(dh) / sh;
    ASSERT_EQ(resize(src, dst, {0, 0, sw, sh}, {0, 0, dw, dh}, fx, fy, INTERP_NEAREST), STATUS_OK);
    for (int32_t y = 0; y < dh; ++y) {
      const double base = (y + 0.5) * (1 / fy);
      const double py = (y < (dh & ~3)) ? (base + 0.0) - 1e-10 : base + (0.0 - 1e-10);
      for (int32_t x = 0; x < dw; ++x) {
        const int32_t sx = int32_t((x + 0.5) * (1 / fx) + (0.0 - 1e-10));
        ASSERT_EQ(0, std::memcmp(dst.pixel(x, y), src.pixel(sx, int32_t(py)), 4));
      }
    }
  }
}

TEST(NearestResize, IndexOnTheLastEdgeIsClamped) {
  // A 99-row source with factor 0.499999999999: the window's last row maps to
  // position 99.0000000001, which truncates onto the picture's height.
  Picture src(4, 99), dst(4, 60);
  src.fill_random(9);
  dst.fill_random(10);
  ASSERT_EQ(resize(src, dst, {0, 0, 4, 99}, {0, 0, 4, 60}, 1, 0.499999999999, INTERP_NEAREST),
            STATUS_OK);
  EXPECT_EQ(0, std::memcmp(dst.pixel(0, 49), src.pixel(0, 98), 16));
}

TEST(NearestKernels, ThreeChannelsKeepTheFourthElement) {
  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int32_t rows[1] = {0}, columns[2] = {4, 0};
  uint8_t dst[8];
  std::memset(dst, 0x80, sizeof dst);
  resize_row_nearest_8_c3(src, dst, 8, 2, 1, rows, columns, 4);
  const uint8_t expected3[8] = {5, 6, 7, 0x80, 1, 2, 3, 0x80};
  EXPECT_EQ(0, std::memcmp(dst, expected3, 8));
  resize_row_nearest_8_c4(src, dst, 8, 2, 1, rows, columns, 4);
  const uint8_t expected4[8] = {5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(dst, expected4, 8));
  // 16-bit elements: the copy is of bit patterns.
  const uint16_t src16[4] = {0x1234, 0xfedc, 0x0001, 0x8000};
  uint16_t dst16[4] = {};
  const int32_t columns16[4] = {3, 2, 1, 0};
  resize_row_nearest_16_c1(src16, dst16, 4, 4, 1, rows, columns16, 1);
  const uint16_t expected16[4] = {0x8000, 0x0001, 0xfedc, 0x1234};
  EXPECT_EQ(0, std::memcmp(dst16, expected16, 8));
}

// ---- edge passes --------------------------------------------------------------

// A 6 x 6 picture with a window at (1, 1) of 4 x 4 pixels.
struct Frame {
  Picture pic{6, 6};
  uint8_t* origin() { return pic.pixel(1, 1); }
};

TEST(EdgePasses, CoverageValues) {
  struct Case {
    const char* name;
    bool blend;
    double left, right, top, bottom;
    uint8_t window, frame;
    int32_t x, y;  // frame pixel looked at
    uint8_t expected;
  };
  // Edges of a window [1, 5) x [1, 5).
  const Case cases[] = {
      {"blend half", true, 0.5, 5, 1, 5, 255, 0, 0, 2, 128},
      {"coverage quarter", false, 0.75, 5, 1, 5, 255, 9, 0, 2, 64},
      {"left 0.25 covered 0.75", false, 0.25, 5, 1, 5, 100, 0, 0, 2, 75},
      {"corner is the product", false, 0.5, 5, 0.5, 5, 200, 0, 0, 0, 50},
      {"right edge at 5.5", false, 1, 5.5, 1, 5, 90, 0, 5, 3, 45},
      {"bottom corner", true, 1, 5.5, 1, 5.5, 200, 100, 5, 5, 125},
      {"integral edges write nothing", false, 1, 5, 1, 5, 200, 7, 0, 2, 7},
      {"edge within 1e-10 writes nothing", false, 1, 4.99999999999, 1, 5, 200, 7, 5, 2, 7},
  };
  for (const auto& c : cases) {
    Frame f;
    f.pic.fill(c.frame, c.frame, c.frame, c.frame);
    for (int32_t y = 1; y < 5; ++y)
      for (int32_t x = 1; x < 5; ++x) std::memset(f.pic.pixel(x, y), c.window, 4);
    if (c.blend)
      edge_blend_pass(f.origin(), f.pic.step, 4, 4, c.left, c.right, c.top, c.bottom);
    else
      edge_coverage_pass(f.origin(), f.pic.step, 4, 4, c.left, c.right, c.top, c.bottom);
    const uint8_t* p = f.pic.pixel(c.x, c.y);
    EXPECT_EQ(p[0], c.expected) << c.name;
    EXPECT_EQ(p[3], c.expected) << c.name;
    // The window itself is never touched.
    EXPECT_EQ(f.pic.pixel(2, 2)[0], c.window) << c.name;
  }
}

TEST(EdgePasses, BlendThroughTheEntry) {
  // Factors 0.5 on a 7 x 7 region: windowRight 3.5, so with the blend flag
  // the window is 3 columns and column 3 is blended with coverage 0.5.
  Picture src(7, 7), dst(10, 10), plain(10, 10);
  src.fill(200, 100, 50, 255);
  dst.fill(0, 0, 0, 0);
  plain.fill(0, 0, 0, 0);
  ASSERT_EQ(resize(src, dst, {0, 0, 7, 7}, {0, 0, 10, 10}, 0.5, 0.5,
                   INTERP_LINEAR | RESIZE_EDGE_BLEND),
            STATUS_OK);
  ASSERT_EQ(resize(src, plain, {0, 0, 7, 7}, {0, 0, 10, 10}, 0.5, 0.5, INTERP_LINEAR), STATUS_OK);
  const uint8_t window[4] = {200, 100, 50, 255}, half[4] = {100, 50, 25, 128},
                corner[4] = {50, 25, 13, 64}, none[4] = {0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(dst.pixel(2, 2), window, 4));
  EXPECT_EQ(0, std::memcmp(dst.pixel(3, 1), half, 4));
  EXPECT_EQ(0, std::memcmp(dst.pixel(1, 3), half, 4));
  EXPECT_EQ(0, std::memcmp(dst.pixel(3, 3), corner, 4));
  EXPECT_EQ(0, std::memcmp(dst.pixel(4, 4), none, 4));
  // Without a flag the window is 4 x 4 and fully covered.
  EXPECT_EQ(0, std::memcmp(plain.pixel(3, 3), window, 4));
  EXPECT_EQ(0, std::memcmp(plain.pixel(4, 4), none, 4));
}

}  // namespace
}  // namespace kresize_test
