// What the conversion set-up refuses before any process starts, and the
// ring slot count it chooses.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "conversion_harness.h"
#include "conversion_setup.h"
#include "kernel/kernel.h"
#include "test_support.h"

namespace {

using conversion_test::log_since;
using conversion_test::log_size;
using conversion_test::make_params;
using conversion_test::picture_item;
using kestrova_test::write_file;

// Drives the conversion set-up with settings it must turn down and settings it must accept. A
// table pairs a small change to a valid set of parameters and item with the text the log must then
// contain, and one loop applies each change to fresh values, starts the conversion and checks the
// result, the log and the absence of child processes. Further calls cover refusals that depend on
// several items or on none. The remaining tests call the validation and slot count functions
// directly, so they start no conversion; they hold the accepted side of the limits and the picture
// sizes at which the slot count changes.
struct Refusal {
  const char* name;
  // Takes both structures so that one signature serves every row; a row leaves the one it does not
  // test unnamed.
  std::function<void(CodecParameter&, SourceItem&)> change;
  const char* logged;  // part of the line that names the refused field
};

// Each row is refused with -1 and its own log line before any child starts;
// the output goes to a folder that can be written, so nothing else refuses.
TEST(ConversionSetup, RefusesSettingsAndItemsThatCannotBeConverted) {
  // Times are in microseconds: an hour is 3600000000, which does not fit 32 bits, hence the LL.
  constexpr int64_t kHour = 3600LL * 1000000;
  const Refusal cases[] = {
      {"zero width", [](CodecParameter& p, SourceItem&) { p.width = 0; }, "output picture size 0x48"},
      {"negative height", [](CodecParameter& p, SourceItem&) { p.height = -48; }, "output picture size 64x-48"},
      {"picture too large for the ring copies", [](CodecParameter& p, SourceItem&) { p.width = p.height = 40000; },
       "output picture size 40000x40000"},
      {"zero frame period", [](CodecParameter& p, SourceItem&) { p.frame_period_num = 0; }, "frame period 0/25 s"},
      {"negative period denominator", [](CodecParameter& p, SourceItem&) { p.frame_period_den = -25; },
       "frame period 1/-25 s"},
      {"frame period of 1/INT32_MAX s", [](CodecParameter& p, SourceItem&) { p.frame_period_den = INT32_MAX; },
       "frame period 1/2147483647 s"},
      {"frame period just below 1 ms", [](CodecParameter& p, SourceItem&) { p.frame_period_den = 1001; },
       "frame period 1/1001 s"},
      {"frame period of INT32_MAX s", [](CodecParameter& p, SourceItem&) { p.frame_period_num = INT32_MAX; },
       "frame period 2147483647/25 s"},
      {"frame period just over an hour",
       [](CodecParameter& p, SourceItem&) {
         // One second over the longest period; 3600/1 is accepted in SettingsWithinTheLimitsPass.
         p.frame_period_num = 3601;
         p.frame_period_den = 1;
       },
       "frame period 3601/1 s"},
      {"zero sample rate", [](CodecParameter& p, SourceItem&) { p.sample_rate = 0; }, "sample_rate 0"},
      {"zero channels", [](CodecParameter& p, SourceItem&) { p.channels = 0; }, "channels 0"},
      {"8-bit samples", [](CodecParameter& p, SourceItem&) { p.sample_bits = 8; }, "sample_bits 8"},
      {"32-bit samples", [](CodecParameter& p, SourceItem&) { p.sample_bits = 32; }, "sample_bits 32"},
      {"sample bits not whole bytes", [](CodecParameter& p, SourceItem&) { p.sample_bits = 12; }, "sample_bits 12"},
      // Encoders write no usable sound track this slowly.
      {"sample rate of 7 Hz", [](CodecParameter& p, SourceItem&) { p.sample_rate = 7; }, "sample_rate 7:"},
      {"sample rate just below 8000 Hz", [](CodecParameter& p, SourceItem&) { p.sample_rate = 7999; },
       "sample_rate 7999:"},
      {"nine channels", [](CodecParameter& p, SourceItem&) { p.channels = 9; }, "channels 9:"},
      {"negative display aspect",
       [](CodecParameter& p, SourceItem&) {
         p.aspect_num = -16;
         p.aspect_den = 9;
       },
       "aspect_num -16, aspect_den 9"},
      {"negative volume inverts the sound", [](CodecParameter&, SourceItem& i) { i.volume = -256; },
       "item 0: volume -256 is negative"},
      {"start at the file's end",
       [](CodecParameter&, SourceItem& i) {
         // The end lies past the file as well, but the row expects the line about the start: with
         // start_time equal to the duration nothing is left to read.
         i.media_info.duration = 5600000;
         i.start_time = 5600000;
         i.end_time = 60000000;
       },
       "item 0: start_time 5600000 is not before the file's end at 5600000"},
      {"end a hundred times the file's length",
       [](CodecParameter&, SourceItem& i) {
         i.media_info.duration = 5600000;
         i.end_time = 560000000;
       },
       "item 0: end_time 560000000 is past the file's end at 5600000 by more than 1000000"},
      {"end just over a second past the file's end",
       [](CodecParameter&, SourceItem& i) {
         // 6600001 - 5600000 = 1000001, one microsecond more than the 1000000 allowed for a file
         // this short.
         i.media_info.duration = 5600000;
         i.end_time = 6600001;
       },
       "item 0: end_time 6600001 is past the file's end at 5600000"},
      {"end past a long file by more than a tenth of it",
       [](CodecParameter&, SourceItem& i) {
         // The allowance grows with the part used: from 20 s to the file's end at 100 s is 80 s, a
         // tenth of that is 8000000, and this end lies 8000001 past the file.
         i.media_info.duration = 100000000;
         i.start_time = 20000000;
         i.end_time = 108000001;
       },
       "item 0: end_time 108000001 is past the file's end at 100000000 by more than 8000000"},
      // The line says what to lower, and the highest rate that fits.
      {"one second of audio beyond the ring",
       [](CodecParameter& p, SourceItem&) {
         // Without pictures a whole second of sound still has to fit. The message gives 65535 as
         // the highest rate for 6 channels, so 96000 is too much.
         p.disable_video = 1;
         p.sample_rate = 96000;
         p.channels = 6;
       },
       "exceeds the ring; lower sample_rate (at most 65535 with 6 channels) or channels\n"},
      {"a long frame's audio beyond the ring",
       [](CodecParameter& p, SourceItem&) {
         // A frame of 2 s needs two seconds of sound at once, so the highest rate halves: 65535 /
         // 2 rounds down to 32767. The advice now mentions the frame period too, since shortening
         // it would help.
         p.frame_period_num = 2;
         p.frame_period_den = 1;
         p.sample_rate = 96000;
         p.channels = 6;
       },
       "exceeds the ring; lower sample_rate (at most 32767 with 6 channels) or channels, or shorten the frame "
       "period\n"},
      {"channels of which not one sample frame an hour fits",
       [](CodecParameter& p, SourceItem&) {
         // An hour is itself an accepted period, so the sound is what fails. Even 1 Hz would need
         // 3600 sample frames of 100000 channels, far beyond the 65535 of 6 channels that fit
         // above, so the message must not suggest a lower rate.
         p.frame_period_num = 3600;
         p.frame_period_den = 1;
         p.sample_rate = 8000;
         p.channels = 100000;
       },
       "exceeds the ring; lower channels, or shorten the frame period\n"},
      {"rate and channels whose product passes 64 bits",
       [](CodecParameter& p, SourceItem&) {
         // The product of the two is already about 4.6e18, half of INT64_MAX, so further factors
         // such as the sample size can overflow. A wrapped result could look small enough to fit,
         // which is what this row guards against.
         p.sample_rate = INT32_MAX;
         p.channels = INT32_MAX;
       },
       "exceeds the ring; lower channels\n"},
      {"empty crop", [](CodecParameter&, SourceItem& i) { i.crop_w = 0; }, "item 0: picture 192x96 with crop"},
      {"crop before the picture", [](CodecParameter&, SourceItem& i) { i.crop_x = -1; }, "with crop -1,0"},
      {"crop past the right edge",
       [](CodecParameter&, SourceItem& i) {
         // The crop is as wide as the picture, so moving it by 10 puts its right edge at 202 of
         // 192.
         i.crop_x = 10;
         i.crop_w = i.media_info.width;
       },
       "with crop 10,0 192x96"},
      {"negative picture size", [](CodecParameter&, SourceItem& i) { i.media_info.height = -96; },
       "picture 192x-96"},
      {"negative start", [](CodecParameter&, SourceItem& i) { i.start_time = -5; }, "start_time -5 is negative"},
      {"end before start",
       [](CodecParameter&, SourceItem& i) {
         i.start_time = 2000000;
         i.end_time = 1000000;
       },
       "end_time 1000000 is not after start_time 2000000"},
      {"item lengths that overflow",
       [](CodecParameter&, SourceItem& i) {
         // INT64_MAX - INT64_MIN does not fit 64 bits, so the negative start has to be refused
         // before any length is computed from the two.
         i.start_time = INT64_MIN;
         i.end_time = INT64_MAX;
       },
       "start_time -9223372036854775808 is negative"},
      {"end at INT64_MAX", [](CodecParameter&, SourceItem& i) { i.end_time = INT64_MAX; },
       "output of 9223372036854775807 us: longer than the maximum"},
      {"output just over 24 hours", [=](CodecParameter&, SourceItem& i) { i.end_time = 24 * kHour + 1; },
       "output of 86400000001 us"},
      {"segment name past the output field",
       [](CodecParameter& p, SourceItem&) {
         p.segment_length = 10000000;
         const std::u16string name = u"/" + std::u16string(254, u'a');  // absolute: kept as it is
         // Copies the whole field, not just the string, so the name with its terminator (1 + 254 +
         // 1 = 256 units) must be at least as long as the field, or this reads past its end.
         // Enlarging output_path means lengthening the name.
         std::memcpy(p.output_path, name.c_str(), sizeof p.output_path);
       },
       "the name of segment 0 does not fit"},
  };
  kestrova_test::TempDir dir;
  const std::string input = dir.file("input.mkv");
  // The input exists, so a missing file cannot be what causes a refusal; its content is no media.
  ASSERT_TRUE(write_file(input, "not read at set-up"));
  // One converter serves all the rows and the calls after them, so a refusal must leave it ready
  // for another attempt.
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so that no change carries over and the row's own change is the only
    // difference from valid settings.
    CodecParameter params = make_params(dir.file("out.mkv"), 64, 48);
    SourceItem item = picture_item(192, 96, input);
    c.change(params, item);
    // Only text logged after this point is searched; otherwise a line from an earlier row could
    // satisfy this one.
    const size_t logged_before = log_size();
    EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), -1);
    EXPECT_NE(log_since(logged_before).find(c.logged), std::string::npos) << log_since(logged_before);
    // Nothing runs, so an abort returns at once.
    EXPECT_EQ(Kestrova_AbortObj(converter), 0);
    EXPECT_TRUE(conversion_test::child_processes().empty());
  }
  // Two items of 13 hours each: the sum is over the maximum.
  CodecParameter params = make_params(dir.file("out.mkv"), 64, 48);
  SourceItem items[2] = {picture_item(192, 96, input), picture_item(192, 96, input)};
  // Each item alone is under the 24 hours allowed; only the sum, 2 x 13 h = 93600000000 us, is
  // over.
  for (SourceItem& item : items) item.end_time = 13 * kHour;
  size_t logged_before = log_size();
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, items, 2, &params, 0, 0, 0, 0), -1) << "26 hours";
  EXPECT_NE(log_since(logged_before).find("output of 93600000000 us"), std::string::npos);
  SourceItem item = picture_item(192, 96);
  logged_before = log_size();
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 0, &params, 0, 0, 0, 0), -1) << "no items";
  EXPECT_NE(log_since(logged_before).find("Refused conversion: 0 items"), std::string::npos);
  // Items that each add nothing: an output of no length is no file.
  SourceItem empty[2] = {picture_item(192, 96, input), picture_item(192, 96, input)};
  // Equal start and end are not refused item by item, unlike an end before the start; the expected
  // line is about the total of zero.
  for (SourceItem& e : empty) e.start_time = e.end_time = 1000000;
  logged_before = log_size();
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, empty, 2, &params, 0, 0, 0, 0), -1) << "no length";
  EXPECT_NE(log_since(logged_before).find("Refused conversion: its items add up to no length"), std::string::npos);
  EXPECT_TRUE(conversion_test::child_processes().empty());
  // Checked after the refusals, which share this output path: none of them may have created the
  // file.
  EXPECT_EQ(kplat::file_kind(dir.file("out.mkv")), kplat::FileKind::kMissing);
  Kestrova_DestoryObj(converter);
}

// The accepted side of the limits in the table above. The same params are changed step by step, so
// each check also depends on the assignments before it.
TEST(ConversionSetup, SettingsWithinTheLimitsPass) {
  CodecParameter params = make_params("/out.mkv", 64, 48);
  EXPECT_TRUE(kestrova::conversion_params_valid(params));
  // The sound's bounds: 8000 Hz and 8 channels.
  CodecParameter bounds = params;
  bounds.sample_rate = 8000;
  bounds.channels = 8;
  EXPECT_TRUE(kestrova::conversion_params_valid(bounds));
  // The frame period's bounds themselves: 1 ms and one hour.
  params.frame_period_num = 1;
  // 1/1000 s passes where the table's 1/1001 s is refused.
  params.frame_period_den = 1000;
  EXPECT_TRUE(kestrova::conversion_params_valid(params));
  params.frame_period_num = 3600;
  params.frame_period_den = 1;
  params.disable_audio = 1;  // an hour of audio per frame would not fit the ring
  EXPECT_TRUE(kestrova::conversion_params_valid(params));
  params.disable_audio = 0;
  // Together with the zero numerator below this makes 0/25 s, which the table shows refused while
  // pictures are on.
  params.frame_period_den = 25;
  params.disable_video = 1;
  params.frame_period_num = 0;  // not used without pictures
  EXPECT_TRUE(kestrova::conversion_params_valid(params));
  params.disable_audio = 1;
  // A rate of zero passes only because sound is switched off; with both streams off, neither the
  // period nor the rate matters.
  params.sample_rate = 0;
  EXPECT_TRUE(kestrova::conversion_params_valid(params));
  // An item without a picture needs no crop.
  SourceItem audio_only = picture_item(0, 0);
  EXPECT_TRUE(kestrova::conversion_item_valid(audio_only));
}

// The larger of the output and item pictures decides, and more pixels mean fewer slots. 1920x1080
// is 2073600 pixels and gets 8, while one row less, 1920x1079 or 2071680 pixels, still gets 16;
// 4096x2304 goes down to 4. The first row has its largest picture in the output, the other two in
// the item, so looking at just one of them would fail.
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
