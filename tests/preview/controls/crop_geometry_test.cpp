// The crop editor's zones, cursors, drag clamps and mapping, without windows.
#include "crop_geometry.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using kplat::CursorId;

struct HitCase {
  int x, y;
  int32_t zone;
  CursorId cursor;
};

TEST(CropHitTest, ZonesAndCursors) {
  // Rectangle left 100, top 50, spans 100 x 100: middles at 150.
  const CropRect r{100, 50, 100, 100};
  const HitCase cases[] = {
      {100, 50, 1, CursorId::SizeNwse},  {150, 50, 2, CursorId::SizeNs},    {200, 50, 3, CursorId::SizeNesw},
      {100, 100, 4, CursorId::SizeWe},   {100, 150, 5, CursorId::SizeNesw}, {150, 150, 6, CursorId::SizeNs},
      {200, 150, 7, CursorId::SizeNwse}, {200, 100, 8, CursorId::SizeWe},   {108, 58, 9, CursorId::Hand},
      {106, 44, 1, CursorId::SizeNwse},  {194, 156, 7, CursorId::SizeNwse}, {192, 142, 9, CursorId::Hand},
      // The middle column between its handles is inside: the centre, and
      // the centre line up to the handles' reach.
      {150, 100, 9, CursorId::Hand},     {156, 100, 9, CursorId::Hand},     {144, 58, 9, CursorId::Hand},
      {150, 142, 9, CursorId::Hand},     {150, 56, 2, CursorId::SizeNs},    {144, 144, 6, CursorId::SizeNs},
  };
  for (const HitCase& c : cases) {
    CropHit hit = crop_hit_test(c.x, c.y, r, 0);
    EXPECT_EQ(hit.zone, c.zone) << c.x << "," << c.y;
    EXPECT_EQ(hit.cursor, c.cursor) << c.x << "," << c.y;
  }
}

TEST(CropHitTest, MissesKeepThePreviousZoneWithTheArrow) {
  const CropRect r{100, 50, 100, 100};
  const int misses[][2] = {
      {93, 100},   // 7 pixels left of the left edge
      {107, 57},   // not more than 7 pixels in
      {150, 38},   // the middle column above the top handle
      {100, 120},  // left column between the handles
      {300, 300},  // far outside
  };
  for (const auto& m : misses) {
    CropHit hit = crop_hit_test(m[0], m[1], r, 4);
    EXPECT_EQ(hit.zone, 4) << m[0] << "," << m[1];
    EXPECT_EQ(hit.cursor, CursorId::Arrow);
  }
}

TEST(CropHitTest, ColumnIsDecidedBeforeTheRow) {
  // A narrow rectangle: left and right columns overlap; the left one wins,
  // and the middle column is never reached.
  const CropRect r{100, 50, 8, 100};
  EXPECT_EQ(crop_hit_test(104, 50, r, 0).zone, 1);
  EXPECT_EQ(crop_hit_test(104, 100, r, 0).zone, 4);  // left and right both near
  EXPECT_EQ(crop_hit_test(113, 150, r, 0).zone, 7);
}

struct DragCase {
  int32_t zone, dx, dy;
  CropDeltas expected;
};

TEST(CropDrag, ClampTable) {
  // View 640 x 360, rectangle left 50, top 25, spans 320 x 180.
  const CropRect p{50, 25, 320, 180};
  const DragCase cases[] = {
      {1, 10, 5, {10, 5, -10, -5}},
      {1, -80, -40, {-50, -25, 50, 25}},     // stops at the view's first pixel
      {1, 400, 400, {300, 160, -300, -160}}, // keeps spans of 20
      {2, 7, 9, {0, 9, 0, -9}},
      {3, 500, -100, {0, -25, 269, 25}},   // right column stops at 639
      {3, -400, 0, {0, 0, -300, 0}},
      {4, -60, 33, {-50, 0, 50, 0}},
      {5, 12, 400, {12, 0, -12, 154}},       // bottom row stops at 359
      {6, 0, -200, {0, 0, 0, -160}},
      {7, -1000, -1000, {0, 0, -300, -160}},
      {7, 1000, 1000, {0, 0, 269, 154}},
      {8, 10, 99, {0, 0, 10, 0}},
      {9, 1000, 1000, {269, 154, 0, 0}},     // right column 639, bottom row 359
      {9, -1000, -1000, {-50, -25, 0, 0}},
  };
  for (const DragCase& c : cases) {
    CropDeltas d;
    ASSERT_TRUE(crop_drag_deltas(c.zone, c.dx, c.dy, p, p, 640, 360, &d));
    EXPECT_EQ(d.left, c.expected.left) << "zone " << c.zone;
    EXPECT_EQ(d.top, c.expected.top) << "zone " << c.zone;
    EXPECT_EQ(d.span_w, c.expected.span_w) << "zone " << c.zone;
    EXPECT_EQ(d.span_h, c.expected.span_h) << "zone " << c.zone;
  }
  CropDeltas d;
  EXPECT_FALSE(crop_drag_deltas(0, 5, 5, p, p, 640, 360, &d));
  EXPECT_FALSE(crop_drag_deltas(10, 5, 5, p, p, 640, 360, &d));
}

TEST(CropDrag, MoveUsesTheCurrentSpans) {
  const CropRect at_press{10, 10, 100, 100};
  const CropRect now{10, 10, 200, 50};
  CropDeltas d;
  ASSERT_TRUE(crop_drag_deltas(9, 1000, 1000, at_press, now, 640, 360, &d));
  EXPECT_EQ(d.left, 640 - 200 - 10 - 1);
  EXPECT_EQ(d.top, 360 - 50 - 10 - 1);
}

TEST(CropDrag, TinyViewKeepsTheRectangleInside) {
  // A view narrower than the minimum span: the minimum clamp would move the
  // left edge to -8; the rectangle stays at column 0 with its right edge kept.
  const CropRect p{2, 2, 10, 10};
  for (int32_t zone : {1, 4, 5, 3, 7, 8, 9}) {
    CropDeltas d;
    ASSERT_TRUE(crop_drag_deltas(zone, 5, 5, p, p, 16, 16, &d));
    const int32_t left = p.x + d.left, right = left + p.span_w + d.span_w;
    const int32_t top = p.y + d.top, bottom = top + p.span_h + d.span_h;
    EXPECT_GE(left, 0) << "zone " << zone;
    EXPECT_GE(top, 0) << "zone " << zone;
    EXPECT_LE(right, 15) << "zone " << zone;
    EXPECT_LE(bottom, 15) << "zone " << zone;
    EXPECT_LE(left, right) << "zone " << zone;
  }
  CropDeltas d;
  ASSERT_TRUE(crop_drag_deltas(4, 5, 0, p, p, 16, 16, &d));
  EXPECT_EQ(d.left, -2);
  EXPECT_EQ(d.span_w, 2);
}

TEST(CropMapping, PictureAndViewPixels) {
  // Picture 1280 x 720 in a 640 x 360 view, crop (100, 50, 641, 361).
  const CropRect picture{100, 50, 640, 360};
  CropRect view = picture_rect_to_view(picture, 1280, 720, 640, 360);
  EXPECT_EQ(view.x, 50);
  EXPECT_EQ(view.y, 25);
  EXPECT_EQ(view.span_w, 320);
  EXPECT_EQ(view.span_h, 180);

  // The right edge dragged 10 view pixels.
  CropRect moved = map_deltas_to_picture(picture, {0, 0, 10, 0}, 1280, 720, 640, 360);
  EXPECT_EQ(moved.x, 100);
  EXPECT_EQ(moved.span_w, 660);
  EXPECT_EQ(picture_rect_to_view(moved, 1280, 720, 640, 360).span_w, 330);

  // Negative deltas truncate toward zero.
  CropRect left = map_deltas_to_picture({100, 50, 640, 360}, {-3, -3, 3, 3}, 1000, 1000, 640, 360);
  EXPECT_EQ(left.x, 100 - 4);   // 1000 * -3 / 640 = -4.68 -> -4
  EXPECT_EQ(left.y, 50 - 8);    // 1000 * -3 / 360 = -8.33 -> -8
  EXPECT_EQ(left.span_w, 640 + 4);
}

TEST(CropMessage, Words) {
  EXPECT_EQ(crop_message_wparam(100, 50), (100u << 16) | 50u);
  EXPECT_EQ(crop_message_lparam(661, 361), (661u << 16) | 361u);
  EXPECT_EQ(crop_message_wparam(0x12345, 0x10002), 0x23450002u);  // 16 bits each
}

}  // namespace
}  // namespace kestrova
