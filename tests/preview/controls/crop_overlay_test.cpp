// Golden pixels of the crop overlay and its handles.
#include "crop_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// One character per pixel: '.' untouched (grey), 'B' black, 'W' white.
struct Canvas {
  int w, h;
  std::vector<uint8_t> px;
  Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 0x80) {}
  char at(int x, int y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    if (p[0] == 0x80 && p[1] == 0x80 && p[2] == 0x80 && p[3] == 0x80) return '.';
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) return 'B';
    if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) return 'W';
    return '?';
  }
  std::string row(int y) const {
    std::string s;
    for (int x = 0; x < w; ++x) s += at(x, y);
    return s;
  }
};

TEST(CropOverlay, HandleIsBlackFramedWhiteSquare) {
  Canvas c(16, 16);
  draw_crop_handle(c.px.data(), c.w, c.h, 2, 3);
  EXPECT_EQ(c.row(2), "................");
  EXPECT_EQ(c.row(3), "..BBBBBBBBBBBB..");
  EXPECT_EQ(c.row(4), "..BWWWWWWWWWWB..");
  EXPECT_EQ(c.row(13), "..BWWWWWWWWWWB..");
  EXPECT_EQ(c.row(14), "..BBBBBBBBBBBB..");
  EXPECT_EQ(c.row(15), "................");
}

TEST(CropOverlay, ClippedHandleGetsABorderOnTheCutSide) {
  Canvas c(8, 8);
  draw_crop_handle(c.px.data(), c.w, c.h, -6, -6);  // 6 x 6 visible
  EXPECT_EQ(c.row(0), "BBBBBB..");
  EXPECT_EQ(c.row(1), "BWWWWB..");
  EXPECT_EQ(c.row(4), "BWWWWB..");
  EXPECT_EQ(c.row(5), "BBBBBB..");
  EXPECT_EQ(c.row(6), "........");
  Canvas d(8, 8);
  draw_crop_handle(d.px.data(), d.w, d.h, 4, 5);  // cut at the right and bottom
  EXPECT_EQ(d.row(4), "........");
  EXPECT_EQ(d.row(5), "....BBBB");
  EXPECT_EQ(d.row(6), "....BWWB");
  EXPECT_EQ(d.row(7), "....BBBB");
}

TEST(CropOverlay, DashesRunTopAndBottomThenLeftAndRight) {
  // L 0, T 10, R 59, B 90 in a 60 x 100 picture; the handles cover
  // columns -6..5, 23..34 and 53..59, rows 4..15, 44..55 and 84..95.
  Canvas c(60, 100);
  draw_crop_overlay(c.px.data(), c.w, c.h, 0, 10, 59, 80, 1);
  // Phase 1: first colour black, second white. Step n (from 0) is white for
  // n = 0 and then 5 black, 7 white, repeated.
  auto colour = [](int n) {
    if (n == 0) return 'W';
    return ((n - 1) % 12) < 5 ? 'B' : 'W';
  };
  for (int x = 6; x < 53; ++x) {
    if (x >= 23 && x <= 34) continue;
    EXPECT_EQ(c.at(x, 10), colour(x)) << "top " << x;
    EXPECT_EQ(c.at(x, 90), colour(x)) << "bottom " << x;
  }
  // The side lines go on with the counter after the 59 steps of the top.
  for (int y = 16; y < 84; ++y) {
    if (y >= 44 && y <= 55) continue;
    EXPECT_EQ(c.at(0, y), colour(59 + y - 10)) << "left " << y;
    EXPECT_EQ(c.at(59, y), colour(59 + y - 10)) << "right " << y;
  }
  EXPECT_EQ(c.at(0, 4), 'B');   // the top-left handle's first row
  EXPECT_EQ(c.at(3, 6), 'W');
  EXPECT_EQ(c.at(5, 6), 'B');   // its last column
  EXPECT_EQ(c.at(29, 8), 'W');  // inside the top-middle handle ((0 + 59) / 2 = 29)
  EXPECT_EQ(c.at(23, 10), 'B'); // its first column
  EXPECT_EQ(c.at(59, 50), 'B'); // right-middle handle, cut at the picture's edge
  EXPECT_EQ(c.at(58, 50), 'W');
  EXPECT_EQ(c.at(29, 50), '.'); // the inside stays as it was
  EXPECT_EQ(c.row(3), std::string(60, '.'));
  EXPECT_EQ(c.row(96), std::string(60, '.'));
}

TEST(CropOverlay, PhaseZeroSwapsTheColours) {
  Canvas a(80, 80), b(80, 80);
  draw_crop_overlay(a.px.data(), 80, 80, 10, 10, 60, 60, 0);
  draw_crop_overlay(b.px.data(), 80, 80, 10, 10, 60, 60, 3);
  for (int x = 17; x < 33; ++x) {
    ASSERT_NE(a.at(x, 10), '.');
    EXPECT_NE(a.at(x, 10), b.at(x, 10)) << x;
  }
  EXPECT_EQ(b.at(23, 10), 'B');  // step 13 of phase 3: first colour, black
  EXPECT_EQ(a.at(23, 10), 'W');
}

TEST(CropOverlay, NeverWritesOutsideThePicture) {
  // A rectangle reaching past every edge of a small picture that sits in the
  // middle of a larger allocation: the guard bytes stay untouched.
  const int w = 20, h = 10, guard = 4096;
  std::vector<uint8_t> memory(guard + static_cast<size_t>(w) * h * 4 + guard, 0x5A);
  uint8_t* picture = memory.data() + guard;
  draw_crop_overlay(picture, w, h, -30, -30, 100, 100, 1);
  draw_crop_overlay(picture, w, h, 5, 5, 30, 30, 0);
  for (int i = 0; i < guard; ++i) {
    ASSERT_EQ(memory[i], 0x5A) << "before " << i;
    ASSERT_EQ(memory[memory.size() - 1 - i], 0x5A) << "after " << i;
  }
}

}  // namespace
}  // namespace kestrova
