// The effect chain through the real effect library: which effects run, with
// which arguments, and that a reused source picture never collects them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "conversion_loop.h"
#include "converter.h"
#include "effect_chain.h"

namespace {

SourceItem picture_item(int32_t width, int32_t height) {
  SourceItem item;
  std::memset(&item, 0, sizeof item);
  item.media_info.has_video = 1;
  item.media_info.width = width;
  item.media_info.height = height;
  item.crop_w = width;
  item.crop_h = height;
  return item;
}

// 2x1 picture: left pixel (10, 20, 30), right pixel (200, 150, 100).
std::vector<uint8_t> two_pixels() { return {10, 20, 30, 255, 200, 150, 100, 255}; }

TEST(EffectChain, RunsTheEffectsTheItemAsksFor) {
  kestrova::ConverterObj* converter = kestrova::converter_create();
  struct Case {
    const char* name;
    void (*change)(SourceItem&);
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"nothing", [](SourceItem&) {}, two_pixels()},
      {"mirror", [](SourceItem& i) { i.flip1 = 1; }, {200, 150, 100, 255, 10, 20, 30, 255}},
      {"flag 2 is off", [](SourceItem& i) { i.flip1 = 2; }, two_pixels()},
      {"no video: nothing runs",
       [](SourceItem& i) {
         i.flip1 = 1;
         i.media_info.has_video = 0;
       },
       two_pixels()},
      {"negative level: no blur", [](SourceItem& i) { i.effect_level = -3; }, two_pixels()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceItem item = picture_item(2, 1);
    c.change(item);
    std::vector<uint8_t> picture = two_pixels();
    kestrova::run_effect_chain(converter->effect_instances, item, picture.data(), 2, 1);
    EXPECT_EQ(picture, c.expected);
  }
  kestrova::converter_destroy(converter);
}

TEST(EffectChain, AdjustmentValuesReachTheLibraryRotated) {
  // {5, 0, 0} is handed over as {0, 0, 5}: saturation 5 leaves grey alone,
  // where brightness 5 would lighten it.
  kestrova::ConverterObj* converter = kestrova::converter_create();
  SourceItem item = picture_item(1, 1);
  item.adjust_values[0] = 5;
  std::vector<uint8_t> grey = {100, 100, 100, 255};
  kestrova::run_effect_chain(converter->effect_instances, item, grey.data(), 1, 1);
  EXPECT_EQ(grey, (std::vector<uint8_t>{100, 100, 100, 255}));
  // {0, 5, 0} is brightness 5 after the rotation.
  item.adjust_values[0] = 0;
  item.adjust_values[1] = 5;
  kestrova::run_effect_chain(converter->effect_instances, item, grey.data(), 1, 1);
  EXPECT_GT(grey[0], 100);
  kestrova::converter_destroy(converter);
}

TEST(EffectChain, EffectsNeverPileUpOnAReusedSourcePicture) {
  // An item of the output's size and whole crop is used as it was decoded.
  // Without a decoder channel the source picture is not read again, so two
  // frames come from the same source: both must be mirrored exactly once.
  kestrova::ConverterObj* converter = kestrova::converter_create();
  SourceItem item = picture_item(2, 1);
  item.flip1 = 1;
  converter->items = &item;
  converter->item_count = 1;
  converter->params.width = 2;
  converter->params.height = 1;
  converter->frame_bytes = 8;
  converter->source_frame = static_cast<uint8_t*>(std::malloc(8));
  converter->output_frame = static_cast<uint8_t*>(std::malloc(8));
  std::memcpy(converter->source_frame, two_pixels().data(), 8);
  const std::vector<uint8_t> mirrored = {200, 150, 100, 255, 10, 20, 30, 255};
  for (int frame = 0; frame < 2; ++frame) {
    const uint8_t* picture = kestrova::fetch_output_frame(converter);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(picture, picture + 8), mirrored) << "frame " << frame;
  }
  EXPECT_EQ(std::vector<uint8_t>(converter->source_frame, converter->source_frame + 8), two_pixels());
  // Without a source picture there is no output picture.
  std::free(converter->source_frame);
  converter->source_frame = nullptr;
  EXPECT_EQ(kestrova::fetch_output_frame(converter), nullptr);
  converter->items = nullptr;
  kestrova::converter_destroy(converter);
}

}  // namespace
