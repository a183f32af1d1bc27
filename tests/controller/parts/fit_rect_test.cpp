/*
 * Checks how fit_item_rectangle places a picture in a W x H target, and that it refuses items it
 * cannot measure.
 */
#include <gtest/gtest.h>

#include "fit_rect.h"

using namespace kestrova;

// Mode 0 takes the aspect from the crop: 640x480 in 1280x720 keeps the full height, so w = 720 * 4
// / 3 = 960 and x = (1280 - 960) / 2 = 160.
TEST(FitRectangle, CentredLargestRectangleOfTheAskedAspect) {
  struct Case {
    int32_t W, H, mode, crop_w, crop_h;
    Rect expected;
  } cases[] = {
      {1280, 720, 0, 640, 480, {160, 0, 960, 720}},
      {720, 576, 1, 640, 480, {0, 85, 720, 405}},  // odd leftover goes to the bottom bar
      {1920, 1080, 2, 10, 10, {240, 0, 1440, 1080}},
      {1920, 1080, 1, 10, 10, {0, 0, 1920, 1080}},
      {1920, 1080, 7, 3, 500, {0, 0, 1920, 1080}},  // unknown mode fills the target
      {640, 480, 0, 1920, 1080, {0, 60, 640, 360}},
      {101, 100, 0, 100, 100, {0, 0, 100, 100}},
  };
  for (const auto& c : cases) {
    SourceItem item{};
    item.media_info.width = 1920;
    item.media_info.height = 1080;
    item.aspect_mode = c.mode;
    item.crop_w = c.crop_w;
    item.crop_h = c.crop_h;
    Rect r;
    ASSERT_TRUE(fit_item_rectangle(item, c.W, c.H, r));
    EXPECT_EQ(r.x, c.expected.x) << c.W << "x" << c.H << " mode " << c.mode;
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
  }
}

TEST(FitRectangle, RefusesItemsWithoutSizeOrCrop) {
  SourceItem item{};
  // Marker values: a refusal must leave the caller's rectangle as it was.
  Rect r{1, 2, 3, 4};
  EXPECT_FALSE(fit_item_rectangle(item, 640, 480, r));
  item.media_info.width = 640;
  item.media_info.height = 480;
  // The size is valid from here on, so the zero crop width alone must cause the refusal.
  item.crop_w = 0;
  item.crop_h = 480;
  EXPECT_FALSE(fit_item_rectangle(item, 640, 480, r));
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.w, 3);
}
