// What the conversion set-up refuses before any process starts, and the
// ring slot count it chooses.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <cstring>
#include <functional>
#include <string>

#include "conversion_harness.h"
#include "conversion_setup.h"
#include "test_support.h"

namespace {

using conversion_test::make_params;

SourceItem picture_item(int32_t width, int32_t height) {
  SourceItem item;
  std::memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  item.media_info.has_video = 1;
  item.media_info.width = width;
  item.media_info.height = height;
  item.crop_w = width;
  item.crop_h = height;
  item.end_time = 1000000;
  item.volume = GAIN_UNITY;
  return item;
}

struct Refusal {
  const char* name;
  std::function<void(CodecParameter&, SourceItem&)> change;
};

TEST(ConversionSetup, RefusesSettingsAndItemsThatCannotBeConverted) {
  const Refusal cases[] = {
      {"zero width", [](CodecParameter& p, SourceItem&) { p.width = 0; }},
      {"negative height", [](CodecParameter& p, SourceItem&) { p.height = -48; }},
      {"picture too large for the ring copies", [](CodecParameter& p, SourceItem&) { p.width = p.height = 40000; }},
      {"zero frame period", [](CodecParameter& p, SourceItem&) { p.frame_period_num = 0; }},
      {"negative period denominator", [](CodecParameter& p, SourceItem&) { p.frame_period_den = -25; }},
      {"zero sample rate", [](CodecParameter& p, SourceItem&) { p.sample_rate = 0; }},
      {"zero channels", [](CodecParameter& p, SourceItem&) { p.channels = 0; }},
      {"sample bits not whole bytes", [](CodecParameter& p, SourceItem&) { p.sample_bits = 12; }},
      {"one second of audio beyond the ring",
       [](CodecParameter& p, SourceItem&) {
         p.disable_video = 1;
         p.sample_rate = 96000;
         p.channels = 6;
       }},
      {"empty crop", [](CodecParameter&, SourceItem& i) { i.crop_w = 0; }},
      {"crop before the picture", [](CodecParameter&, SourceItem& i) { i.crop_x = -1; }},
      {"crop past the right edge",
       [](CodecParameter&, SourceItem& i) {
         i.crop_x = 10;
         i.crop_w = i.media_info.width;
       }},
      {"negative picture size", [](CodecParameter&, SourceItem& i) { i.media_info.height = -96; }},
      {"item lengths that overflow",
       [](CodecParameter&, SourceItem& i) {
         i.start_time = INT64_MIN;
         i.end_time = INT64_MAX;
       }},
      {"segment name past the output field",
       [](CodecParameter& p, SourceItem&) {
         p.segment_length = 10000000;
         const std::u16string name(255, u'a');
         std::memcpy(p.output_path, name.c_str(), sizeof p.output_path);
       }},
  };
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    CodecParameter params = make_params("/nonexistent/out.mkv", 64, 48);
    SourceItem item = picture_item(192, 96);
    c.change(params, item);
    EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), -1);
    // Nothing runs, so an abort returns at once.
    EXPECT_EQ(Kestrova_AbortObj(converter), 0);
    EXPECT_TRUE(conversion_test::child_processes().empty());
  }
  CodecParameter params = make_params("/nonexistent/out.mkv", 64, 48);
  SourceItem item = picture_item(192, 96);
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 0, &params, 0, 0, 0, 0), -1) << "no items";
  Kestrova_DestoryObj(converter);
}

TEST(ConversionSetup, SettingsWithinTheLimitsPass) {
  CodecParameter params = make_params("/out.mkv", 64, 48);
  EXPECT_TRUE(kestrova::conversion_params_valid(params));
  params.disable_video = 1;
  params.frame_period_num = 0;  // not used without pictures
  EXPECT_TRUE(kestrova::conversion_params_valid(params));
  params.disable_audio = 1;
  params.sample_rate = 0;
  EXPECT_TRUE(kestrova::conversion_params_valid(params));
  // An item without a picture needs no crop.
  SourceItem audio_only = picture_item(0, 0);
  EXPECT_TRUE(kestrova::conversion_item_valid(audio_only));
}

TEST(ConversionSetup, SlotCountFollowsTheLargestPicture) {
  struct Case {
    int32_t out_w, out_h, item_w, item_h, slots;
  };
  const Case cases[] = {
      {1920, 1080, 640, 480, 8},   // 2073600 pixels is not below the limit
      {1280, 720, 1920, 1079, 16},
      {640, 480, 4096, 2304, 4},
  };
  for (const Case& c : cases) {
    const CodecParameter params = make_params("/out.mkv", c.out_w, c.out_h);
    const SourceItem item = picture_item(c.item_w, c.item_h);
    EXPECT_EQ(kestrova::choose_ring_slot_count(params, &item, 1), c.slots) << c.item_w << "x" << c.item_h;
  }
}

}  // namespace
