// The mirror entry: statuses in their order of checks, and every axis on
// padded and bottom-up pictures with the destination's fourth element kept.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "resize/mirror.h"

namespace kresize_test {
namespace {

using namespace kresize;

// A picture of four-byte pixels with padding after each row; a bottom-up
// picture keeps its rows last first and has a negative step.
struct Bgra {
  int32_t width, height, step;
  std::vector<uint8_t> bytes;
  Bgra(int32_t w, int32_t h, int32_t padding, bool bottomUp) : width(w), height(h) {
    // Negative widths count as 0 and the buffer holds at least one row, so an odd size still gives
    // a buffer that can be allocated.
    const int32_t row = 4 * std::max(w, 0) + padding;
    bytes.assign(size_t(row) * std::max(h, 1), 0);
    step = bottomUp ? -row : row;
  }
  // A bottom-up picture starts at the last row in memory, so stepping by a negative step walks
  // back to byte 0. With width 2, padding 3 and height 3 a row is 11 bytes, the origin is byte 22
  // and row 2 begins at byte 0.
  uint8_t* origin() { return bytes.data() + (step < 0 ? size_t(-step) * (height - 1) : 0); }
  uint8_t* pixel(int32_t x, int32_t y) { return origin() + ptrdiff_t(y) * step + 4 * x; }
  const uint8_t* pixel(int32_t x, int32_t y) const {
    return const_cast<Bgra*>(this)->pixel(x, y);
  }
};

struct StatusCase {
  int32_t width, height, axis, status;
};

TEST(Mirror, StatusesInOrder) {
  // The mixed cases pin the order. 0x4 with axis 3 gives the size status, so non-positive sizes
  // are checked before the axis; 1x1 with axis 7 gives the axis status, so the axis is checked
  // before the two-sample minimum along a mirrored direction.
  const StatusCase cases[] = {
      {1, 5, 0, STATUS_OK},       {1, 5, 1, STATUS_BAD_SIZE}, {1, 5, 2, STATUS_BAD_SIZE},
      {5, 1, 0, STATUS_BAD_SIZE}, {5, 1, 1, STATUS_OK},       {5, 1, 2, STATUS_BAD_SIZE},
      {1, 1, 2, STATUS_BAD_SIZE}, {2, 2, 2, STATUS_OK},       {3, 4, 3, STATUS_BAD_AXIS},
      {3, 4, -1, STATUS_BAD_AXIS}, {1, 1, 7, STATUS_BAD_AXIS}, {0, 4, 3, STATUS_BAD_SIZE},
      {3, 0, 0, STATUS_BAD_SIZE}, {-2, 3, 1, STATUS_BAD_SIZE}, {3, -1, 3, STATUS_BAD_SIZE},
  };
  for (const StatusCase& c : cases) {
    // Sizes are raised to 1 here so that both pointers are real even for zero or negative cases;
    // the call still gets the raw sizes.
    Bgra src(std::max(c.width, 1), std::max(c.height, 1), 0, false);
    // Copied before the source is filled, so the destination stays all zero and a single stray
    // 0x5a would show below.
    Bgra dst = src;
    for (auto& b : src.bytes) b = 0x5a;
    const int32_t status =
        mirror_8u_ac4(src.origin(), src.step, dst.origin(), dst.step, c.width, c.height, c.axis);
    EXPECT_EQ(status, c.status) << c.width << "x" << c.height << " axis " << c.axis;
    if (status != STATUS_OK) {
      EXPECT_EQ(dst.bytes, std::vector<uint8_t>(dst.bytes.size(), 0)) << "nothing written";
    }
  }
  // Null pointers come first, even before the size and axis checks.
  uint8_t pixels[16] = {};
  EXPECT_EQ(mirror_8u_ac4(nullptr, 8, pixels, 8, 2, 2, 0), STATUS_NULL_POINTER);
  EXPECT_EQ(mirror_8u_ac4(pixels, 8, nullptr, 8, 2, 2, 0), STATUS_NULL_POINTER);
  EXPECT_EQ(mirror_8u_ac4(nullptr, 8, nullptr, 8, 0, 0, 9), STATUS_NULL_POINTER);
}

TEST(Mirror, EveryAxisKeepsTheFourthElement) {
  struct Size {
    int32_t width, height;
  };
  std::mt19937 rng(21);
  for (int32_t axis : {0, 1, 2})
    for (Size s : {Size{2, 2}, Size{5, 3}, Size{1, 6}, Size{7, 1}, Size{33, 9}})
      for (int order = 0; order < 4; ++order) {
        // A direction that is mirrored needs two samples, so 7x1 is skipped for axes 0 and 2, and
        // 1x6 for axes 1 and 2.
        if ((axis != 1 && s.height < 2) || (axis != 0 && s.width < 2)) continue;
        SCOPED_TRACE(testing::Message() << "axis " << axis << " " << s.width << "x" << s.height
                                        << " order " << order);
        // Bit 0 of order flips the source and bit 1 the destination, which gives all four
        // combinations. The unequal paddings make the two steps differ, so mixing them up would
        // misplace rows.
        Bgra src(s.width, s.height, 3, order & 1), dst(s.width, s.height, 5, order & 2);
        for (auto& b : src.bytes) b = uint8_t(rng());
        for (auto& b : dst.bytes) b = uint8_t(rng());
        for (int32_t y = 0; y < s.height; ++y)
          for (int32_t x = 0; x < s.width; ++x) dst.pixel(x, y)[3] = 0x80;
        const Bgra before = dst;
        ASSERT_EQ(mirror_8u_ac4_dispatch_table[0](src.origin(), src.step, dst.origin(), dst.step,
                                                  s.width, s.height, axis),
                  STATUS_OK);
        for (int32_t y = 0; y < s.height; ++y)
          for (int32_t x = 0; x < s.width; ++x) {
            // Maps a destination pixel back to its source: axis 0 flips rows, axis 1 flips
            // columns, axis 2 both. For 5x3 and axis 2, destination (0,0) reads source (4,2).
            const int32_t sx = axis == 0 ? x : s.width - 1 - x;
            const int32_t sy = axis == 1 ? y : s.height - 1 - y;
            const uint8_t* d = dst.pixel(x, y);
            const uint8_t* p = src.pixel(sx, sy);
            ASSERT_TRUE(d[0] == p[0] && d[1] == p[1] && d[2] == p[2]) << x << "," << y;
            ASSERT_EQ(d[3], 0x80) << x << "," << y;
          }
        // Row padding is not touched.
        for (int32_t y = 0; y < s.height; ++y)
          for (int32_t i = 4 * s.width; i < 4 * s.width + 5; ++i)
            ASSERT_EQ(dst.pixel(0, y)[i], before.pixel(0, y)[i]);
      }
}

}  // namespace
}  // namespace kresize_test
