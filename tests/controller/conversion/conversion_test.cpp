// Item lists converted end to end: generated clips through zarnu, the
// controller and velto, read back from the output file.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "conversion_harness.h"
#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "output_probe.h"
#include "output_reader.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using kestrova_test::media::frame_index_from_bgra;
using kestrova_test::media::media_path;
using kestrova_test::media::ramp_position;

using kestrova_test::kOutputRate;

// Frame number carried by the picture inside the rectangle (x, y, w, h).
int frame_index(const OutputMedia& media, size_t picture, int y, int h) {
  const uint8_t* pixels = media.pictures.at(picture).data() + static_cast<size_t>(y) * media.width * 4;
  return frame_index_from_bgra(pixels, media.width, h, media.width * 4);
}

int64_t audio_position(const OutputMedia& media, int64_t frame) {
  return ramp_position(media.samples.at(frame * 2), media.samples.at(frame * 2 + 1), kOutputRate);
}

bool row_is_black(const OutputMedia& media, size_t picture, int y) {
  for (int x = 0; x < media.width; ++x) {
    const Colour c = pixel(media, picture, x, y);
    if (c.b || c.g || c.r) return false;
  }
  return true;
}

std::atomic<int> object_callbacks{0};
// Also stops the converter from inside its own end callback, which must not
// wait for the loop that is calling it.
void count_object_callback(KestrovaConverter* converter) {
  ++object_callbacks;
  EXPECT_EQ(Kestrova_AbortObj(converter), 0);
}
std::atomic<int> plain_callbacks{0};
void count_plain_callback() { ++plain_callbacks; }

TEST(Conversion, TwoClipsBecomeOneOutput) {
  kestrova_test::TempDir dir;
  const std::string out = dir.file("two.nut");
  // 1 s of the 25 fps clip, then 1 s of the 50 fps clip from 1.5 s.
  SourceItem items[2] = {make_item(media_path("v25.mkv"), 0, 1000000),
                         make_item(media_path("v50.mkv"), 1500000, 2500000)};
  ASSERT_EQ(items[0].media_info.width, 192);
  CodecParameter params = make_params(out, 64, 48);
  const kplat::Window notify = make_notify_window();
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  object_callbacks = 0;
  // The callback can only be set once the set-up has run.
  std::thread setter([converter] {
    kestrova_test::wait_until([&] { return Kestrova_GetObjDuration(converter) > 0; }, std::chrono::seconds(30));
    Kestrova_ThreadConvertEndCallBack(converter, count_object_callback);
  });
  ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, items, 2, &params, 0, 0, 0, notify), 0);
  setter.join();
  EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
  EXPECT_EQ(Kestrova_GetObjDuration(converter), 2000000);
  EXPECT_EQ(object_callbacks.load(), 1);
  EXPECT_EQ(count_messages(notify, MSG_CONVERT_END), 1);

  const OutputMedia media = read_output(out);
  ASSERT_TRUE(media.opened);
  EXPECT_EQ(media.width, 64);
  EXPECT_EQ(media.height, 48);
  ASSERT_EQ(media.pictures.size(), 50u);
  EXPECT_NEAR(media.duration, 2.0, 0.05);
  ASSERT_EQ(media.channels, 2);
  EXPECT_EQ(media.sample_frames(), 2 * kOutputRate);

  // 192x96 into 64x48 keeps its 2:1 shape: 64x32 at y 8, black bars above
  // and below.
  for (size_t n : {size_t{0}, size_t{30}}) {
    for (int y : {0, 7, 40, 47}) EXPECT_TRUE(row_is_black(media, n, y)) << "picture " << n << " row " << y;
    EXPECT_FALSE(row_is_black(media, n, 24));
  }
  // The item changes after output frame 24. Each output frame shows the
  // latest picture at or before its time: the first clip gives 0 ... 24, the
  // second its own pictures 75, 77, 79, ... (two source pictures a frame).
  for (size_t n = 0; n < media.pictures.size(); ++n) {
    const int index = frame_index(media, n, 8, 32);
    EXPECT_EQ(index, n < 25 ? static_cast<int>(n) : 75 + 2 * static_cast<int>(n - 25)) << "picture " << n;
  }
  // The audio follows: the first clip from 0, then, from output second 1,
  // the second clip from about 1.5 s (as closely as the decoder's seek
  // lands), without a gap.
  EXPECT_EQ(audio_position(media, 0), 0);
  EXPECT_EQ(audio_position(media, kOutputRate - 1), kOutputRate - 1);
  const int64_t second_start = audio_position(media, kOutputRate);
  EXPECT_NEAR(second_start, 66150, kOutputRate / 25);
  EXPECT_EQ(audio_position(media, 2 * kOutputRate - 1), second_start + kOutputRate - 1);
  Kestrova_DestoryObj(converter);
  kplat::destroy_window(notify);
}

TEST(Conversion, ItemsOfNoLengthAddNothing) {
  // 0.4 s of the 25 fps clip from 0 s and 0.4 s from 2 s, with items whose
  // end equals their start before, between and after them.
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> spans;  // us of v25.mkv
    bool pictures;
  };
  const Case cases[] = {
      {"between, with pictures", {{0, 400000}, {1000000, 1000000}, {2000000, 2400000}}, true},
      {"first and last, with pictures", {{500000, 500000}, {0, 400000}, {2000000, 2400000}, {3000000, 3000000}}, true},
      {"between, sound only", {{0, 400000}, {1000000, 1000000}, {2000000, 2400000}}, false},
  };
  kestrova_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SourceItem> items;
    for (const auto& [start, end] : c.spans) items.push_back(make_item(media_path("v25.mkv"), start, end));
    const std::string out = dir.file("empty_items.nut");
    CodecParameter params = make_params(out, 192, 96);
    params.disable_video = c.pictures ? 0 : 1;
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0,
                                          0, 0, 0),
              0);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    EXPECT_EQ(Kestrova_GetObjDuration(converter), 800000);
    Kestrova_DestoryObj(converter);

    const OutputMedia media = read_output(out);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.sample_frames(), 8 * kOutputRate / 10);
    // The second part's sound is the clip's from 2 s, as near as its seek
    // lands.
    EXPECT_NEAR(audio_position(media, 4 * kOutputRate / 10), 2 * kOutputRate, kOutputRate / 25);
    if (!c.pictures) continue;
    ASSERT_EQ(media.pictures.size(), 20u);
    EXPECT_LE(frame_index(media, 9, 0, 96), 10);
    EXPECT_NEAR(frame_index(media, 10, 0, 96), 50, 1);
  }
}

// A 64x48 clip whose top-left quarter is blue and the rest red.
std::string quarter_clip(const kestrova_test::TempDir& dir) {
  const std::string path = dir.file("quarter.nut");
  EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i",
                          "color=c=red:s=64x48:r=25:d=0.4,drawbox=x=0:y=0:w=32:h=24:c=blue:t=fill", "-c:v",
                          "rawvideo", "-pix_fmt", "bgra", path}));
  return path;
}

// Converts the one item without sound into `out` (width x height) on the
// host's converter and reads the output back.
OutputMedia convert_pictures(KestrovaConverter* converter, const SourceItem& item, const std::string& out,
                             int width, int height) {
  CodecParameter params = make_params(out, width, height);
  params.disable_audio = 1;
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), 0);
  return read_output(out);
}

TEST(Conversion, FlipsFollowTheItemFlags) {
  struct Case {
    const char* name;
    int flip1, flip2, out_w, out_h;
    bool blue_right, blue_bottom;
  };
  const Case cases[] = {
      {"mirror", 1, 0, 64, 48, true, false},
      {"flip", 0, 1, 64, 48, false, true},
      {"both", 1, 1, 64, 48, true, true},
      {"flag 2 counts as off", 2, 0, 64, 48, false, false},
      {"mirror after scaling", 1, 0, 32, 24, true, false},
  };
  kestrova_test::TempDir dir;
  const std::string clip = quarter_clip(dir);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(std::string("flip_") + std::to_string(&c - cases) + ".nut");
    SourceItem item = make_item(clip, 0, 200000);
    item.flip1 = c.flip1;
    item.flip2 = c.flip2;
    const OutputMedia media = convert_pictures(converter, item, out, c.out_w, c.out_h);
    ASSERT_EQ(media.pictures.size(), 5u);
    for (size_t n = 0; n < media.pictures.size(); ++n) {
      for (int qx = 0; qx < 2; ++qx) {
        for (int qy = 0; qy < 2; ++qy) {
          const Colour colour = pixel(media, n, media.width / 4 + qx * media.width / 2,
                                      media.height / 4 + qy * media.height / 2);
          const bool blue = qx == (c.blue_right ? 1 : 0) && qy == (c.blue_bottom ? 1 : 0);
          EXPECT_EQ(colour.b > 200, blue) << "picture " << n << " quarter " << qx << "," << qy;
          EXPECT_EQ(colour.r > 200, !blue) << "picture " << n << " quarter " << qx << "," << qy;
        }
      }
    }
  }
  Kestrova_DestoryObj(converter);
}

TEST(Conversion, TheItemsShapeHoldsAlsoAtItsOwnSize) {
  // A red 16:9 clip; the picture's columns from `x` to `x + w` (in output
  // pixels) are red, the rest black.
  struct Case {
    const char* name;
    int aspect_mode, out_w, out_h, x, w;
  };
  const Case cases[] = {
      {"own shape at its size", 0, 64, 36, 0, 64},
      {"16:9 at its size", 1, 64, 36, 0, 64},
      {"4:3 at its size", 2, 64, 36, 8, 48},
      {"4:3 scaled", 2, 128, 72, 16, 96},
  };
  kestrova_test::TempDir dir;
  const std::string clip = dir.file("wide.nut");
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x36:r=25:d=0.2", "-c:v", "rawvideo", "-pix_fmt",
                          "bgra", clip}));
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceItem item = make_item(clip, 0, 200000);
    item.aspect_mode = c.aspect_mode;
    const OutputMedia media =
        convert_pictures(converter, item, dir.file("shape_" + std::to_string(&c - cases) + ".nut"), c.out_w, c.out_h);
    ASSERT_EQ(media.pictures.size(), 5u);
    for (int x = 0; x < media.width; ++x) {
      const Colour colour = pixel(media, 2, x, media.height / 2);
      const bool inside = x >= c.x && x < c.x + c.w;
      EXPECT_EQ(colour.r > 200, inside) << "column " << x;
      if (!inside) {
        EXPECT_EQ(colour.r + colour.g + colour.b, 0) << "column " << x;
      }
    }
  }
  Kestrova_DestoryObj(converter);
}

// A stream marked as turned converts upright: its item has the shown size
// from the probe, and the output's pictures stand as players show the
// source.
TEST(Conversion, TurnedSourcesConvertUpright) {
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const kestrova_test::media::TurnedFixture& c : kestrova_test::media::kTurnedFixtures) {
    SCOPED_TRACE(c.file);
    const SourceItem item = make_item(media_path(c.file), 0, 120000);
    EXPECT_EQ(item.media_info.width, c.width);
    EXPECT_EQ(item.media_info.height, c.height);
    const OutputMedia media = convert_pictures(converter, item, dir.file(std::string(c.file) + ".nut"), c.width, c.height);
    ASSERT_FALSE(media.pictures.empty());
    EXPECT_EQ(kestrova_test::media::quadrant_letters(media.pictures[0].data(), media.width, media.height,
                                                     media.width * 4),
              c.quadrants);
  }
  Kestrova_DestoryObj(converter);
}

// An HD BT.709 source converted to an SD H.264 output: the output says
// BT.601 (SMPTE 170M), limited range, and a reader that follows its tags
// sees the source's bars within 4 levels (three conversions through 8-bit
// YUV, scaling and a lossy codec at a high rate). Before, the HD values went
// out untagged into the SD file, 28 levels off as players show them.
TEST(Conversion, HdSourceKeepsItsColoursInATaggedSdOutput) {
  constexpr int kTolerance = 4;
  kestrova_test::TempDir dir;
  const std::string out = dir.file("bars.mp4");
  const SourceItem item = make_item(media_path("bars709_hd.mp4"), 0, 80000);
  CodecParameter params = make_params(out, 640, 360);
  kplat::copy_utf16(params.format, 64, u"mp4");
  kplat::copy_utf16(params.video_codec, 66, u"libx264");
  params.video_bitrate = 20000000;
  params.disable_audio = 1;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), 0);
  Kestrova_DestoryObj(converter);
  const kestrova_test::media::MediaProbe probe = kestrova_test::media::probe_media(out);
  ASSERT_EQ(probe.video_streams, 1);
  EXPECT_EQ(probe.color_space, AVCOL_SPC_SMPTE170M);
  EXPECT_EQ(probe.color_primaries, AVCOL_PRI_SMPTE170M);
  EXPECT_EQ(probe.color_transfer, AVCOL_TRC_SMPTE170M);
  EXPECT_EQ(probe.color_range, AVCOL_RANGE_MPEG);
  ASSERT_EQ(probe.first_picture.size(), static_cast<size_t>(640 * 360 * 4));
  EXPECT_LE(kestrova_test::media::colour_bars_difference(probe.first_picture.data(), 640, 360, 640 * 4), kTolerance);
}

// The picture mirrored left to right.
std::vector<uint8_t> mirrored(const std::vector<uint8_t>& picture, int width, int height) {
  std::vector<uint8_t> out(picture.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(&out[(static_cast<size_t>(y) * width + x) * 4],
                  &picture[(static_cast<size_t>(y) * width + width - 1 - x) * 4], 4);
  return out;
}

TEST(Conversion, TheLastPictureStaysTheSameOnceTheVideoHasEnded) {
  // The item runs 0.4 s past the end of its clip: the decoder's last picture
  // is used again for every frame after it, long after its ring entry was
  // released. It must come out the same each time, effects applied once.
  struct Case {
    const char* name;
    int out_w, out_h, band_y, band_h;  // the picture's place in the output
    int flip1;
  };
  const Case cases[] = {
      {"as decoded", 192, 96, 0, 96, 0},
      {"as decoded, mirrored", 192, 96, 0, 96, 1},
      {"scaled with bars", 96, 64, 8, 48, 0},
      {"scaled with bars, mirrored", 96, 64, 8, 48, 1},
  };
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(std::string("last_") + std::to_string(&c - cases) + ".nut");
    SourceItem item = make_item(media_path("v25.mkv"), 3600000, 4400000);
    item.flip1 = c.flip1;
    const OutputMedia media = convert_pictures(converter, item, out, c.out_w, c.out_h);
    ASSERT_EQ(media.pictures.size(), 20u);
    std::vector<int> indices;
    for (const std::vector<uint8_t>& picture : media.pictures) {
      const std::vector<uint8_t> upright = c.flip1 ? mirrored(picture, media.width, media.height) : picture;
      indices.push_back(frame_index_from_bgra(upright.data() + static_cast<size_t>(c.band_y) * media.width * 4,
                                              media.width, c.band_h, media.width * 4));
    }
    // The output frames show pictures 90, 91 ... 99 of the clip (0.4 s),
    // then picture 99 again.
    for (size_t n = 0; n < indices.size(); ++n)
      EXPECT_EQ(indices[n], std::min(90 + static_cast<int>(n), 99)) << "picture " << n;
    for (size_t n = 11; n < media.pictures.size(); ++n)
      EXPECT_EQ(media.pictures[n], media.pictures[10]) << "picture " << n << " differs from the first repeat";
  }
  Kestrova_DestoryObj(converter);
}

TEST(Conversion, AStillPictureItemShowsItsPictureForItsSpan) {
  struct Case {
    const char* file;
    int64_t start, end;  // us
  };
  const Case cases[] = {{"still.png", 0, 2000000}, {"still.jpg", 0, 2000000}, {"still.png", 1000000, 3000000}};
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.start));
    const std::string out = dir.file("still.nut");
    const SourceItem item = make_item(media_path(c.file), c.start, c.end);
    const OutputMedia media = convert_pictures(converter, item, out, 192, 96);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    ASSERT_EQ(media.pictures.size(), 50u);
    for (size_t n = 0; n < media.pictures.size(); ++n) EXPECT_EQ(frame_index(media, n, 0, 96), 5) << "picture " << n;
  }
  Kestrova_DestoryObj(converter);
}

TEST(Conversion, TenSecondSegmentsSplitAtFrame250) {
  kestrova_test::TempDir dir;
  const std::string clip = media_path("v25.mkv");
  // 4 s + 4 s + 3 s of the same clip: 11 s of output.
  SourceItem items[3] = {make_item(clip, 0, 4000000), make_item(clip, 0, 4000000), make_item(clip, 0, 3000000)};
  CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
  params.segment_length = 10000000;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, items, 3, &params, 0, 0, 0, 0), 0);
  Kestrova_DestoryObj(converter);

  EXPECT_FALSE(std::filesystem::exists(dir.file("out.nut")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out_2.nut")));
  const OutputMedia first = read_output(dir.file("out_0.nut"));
  const OutputMedia second = read_output(dir.file("out_1.nut"));
  ASSERT_EQ(first.pictures.size(), 250u);
  ASSERT_EQ(second.pictures.size(), 25u);
  // Output frame 249 is 1.96 s into the third item, frame 250 is 2.00 s;
  // each shows the picture of its time.
  EXPECT_EQ(frame_index(first, 249, 8, 32), 49);
  EXPECT_EQ(frame_index(second, 0, 8, 32), 50);
  EXPECT_EQ(first.sample_frames(), 10 * kOutputRate);
  EXPECT_EQ(second.sample_frames(), kOutputRate);
  // The second file's audio goes on where the first one's ended.
  EXPECT_EQ(audio_position(second, 0), 2 * kOutputRate);
}

TEST(Conversion, AbortStopsTheWorkerAndItsChildren) {
  kestrova_test::TempDir dir;
  const std::string clip = media_path("v25.mkv");
  std::vector<SourceItem> items(6, make_item(clip, 0, 4000000));
  CodecParameter params = make_params(dir.file("aborted.nut"), 64, 48);
  const kplat::Window notify = make_notify_window();
  plain_callbacks = 0;
  ASSERT_EQ(Kestrova_Convert(items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, notify), 0);
  Kestrova_ConvertEndCallBack(count_plain_callback);
  ASSERT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetCurrentTime() >= 400000; }, std::chrono::seconds(30)));
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_PENDING);

  std::atomic<bool> returned{false};
  std::thread aborter([&] {
    EXPECT_EQ(Kestrova_Abort(), 0);
    returned = true;
  });
  // A bound that only a hang exceeds.
  EXPECT_TRUE(kestrova_test::wait_until([&] { return returned.load(); }, std::chrono::seconds(30)));
  aborter.join();
  EXPECT_LT(Kestrova_GetCurrentTime(), 24000000);
  EXPECT_EQ(plain_callbacks.load(), 1);
  // An abort is no failure, and not a success either.
  EXPECT_EQ(message_wparams(notify, MSG_CONVERT_END), std::vector<kplat::WParam>{KESTROVA_ABORTED});
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_ABORTED);
  EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, std::chrono::seconds(10)));
  // A second abort of the ended conversion returns at once.
  EXPECT_EQ(Kestrova_Abort(), 0);
  Kestrova_Destory();
  // What was written before the abort is a complete file.
  const OutputMedia media = read_output(dir.file("aborted.nut"));
  EXPECT_TRUE(media.opened);
  EXPECT_GT(media.pictures.size(), 0u);
  kplat::destroy_window(notify);
}

// A host stops a conversion that runs on its own thread from another one,
// and may ask before the set-up has even begun (the abort then finds
// nothing to stop and is asked again): those calls meet the set-up.
TEST(Conversion, AbortFromAnotherThreadMeetsTheSetUpOfAConversionOnTheCaller) {
  kestrova_test::TempDir dir;
  std::vector<SourceItem> items(6, make_item(media_path("v25.mkv"), 0, 4000000));
  CodecParameter params = make_params(dir.file("aborted.nut"), 64, 48);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  std::atomic<bool> returned{false};
  std::thread aborter([&] {
    while (!returned) {
      Kestrova_AbortObj(converter);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int32_t status =
      Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0);
  returned = true;
  aborter.join();
  EXPECT_EQ(status, KESTROVA_ABORTED);
  EXPECT_LT(Kestrova_GetObjCurrentTime(converter), 24000000);
  EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, std::chrono::seconds(10)));
  Kestrova_DestoryObj(converter);
}

}  // namespace

namespace {

std::atomic<int> empty_end_callbacks{0};
void count_empty_end() { ++empty_end_callbacks; }

TEST(Conversion, ShortOutputEndsResetsAndReportsOnceWhileTheHostResets) {
  // An item of one microsecond: one round runs, the worker resets its own
  // converter at the end while the host resets it too; the reset must run
  // once.
  kestrova_test::TempDir dir;
  SourceItem item = make_item(media_path("v25.mkv"), 500000, 500001);
  const kplat::Window notify = make_notify_window();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    CodecParameter params = make_params(dir.file("empty" + std::to_string(run) + ".nut"), 64, 48);
    empty_end_callbacks = 0;
    ASSERT_EQ(Kestrova_Convert(&item, 1, &params, 0, 0, 0, notify), 0);
    Kestrova_ConvertEndCallBack(count_empty_end);
    Kestrova_Destory();  // waits for the worker's end
    EXPECT_EQ(empty_end_callbacks.load(), 1);
    EXPECT_EQ(count_messages(notify, MSG_CONVERT_END), 1);
    EXPECT_EQ(Kestrova_GetCurrentTime(), 0);
    EXPECT_EQ(Kestrova_GetDuration(), 1);  // the reset keeps the duration
    EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, std::chrono::seconds(10)));
  }
  kplat::destroy_window(notify);
}

}  // namespace

namespace {

TEST(Conversion, AnEncoderThatFailsIsLogged) {
  // velto attaches, cannot make the output and drains the rings: the
  // conversion runs to its end, fails, and the exit code is in the log.
  kestrova_test::TempDir dir;
  SourceItem item = make_item(media_path("v25.mkv"), 0, 200000);
  CodecParameter params = make_params(dir.file("never.nut"), 64, 48);
  kplat::copy_utf16(params.format, 64, u"no-such-format");
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), KESTROVA_ERR_ENCODER);
  Kestrova_DestoryObj(converter);
  const std::string log = kestrova_test::log_text();
  EXPECT_NE(log.find(" *** Encoder exited with code 1\n"), std::string::npos) << log;
}

}  // namespace

namespace {

TEST(Conversion, ASegmentNameThatWouldNotFitIsRefusedBeforeAnythingIsWritten) {
  // A 253-character path: "_0" to "_9" fit the 256-unit field, "_10" does
  // not. Twelve one-second segments are asked for, so the set-up refuses the
  // output instead of writing ten files and stopping.
  kestrova_test::TempDir dir;
  const std::string folder = dir.path() + "/";
  const std::string base = folder + std::string(253 - folder.size() - 4, 'n') + ".nut";
  ASSERT_EQ(base.size(), 253u);
  const std::string clip = media_path("audio_only.wav");
  std::vector<SourceItem> items(4, make_item(clip, 0, 3000000));
  CodecParameter params = make_params(base, 32, 16);
  params.disable_video = 1;
  params.segment_length = 1000000;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, items.data(), 4, &params, 0, 0, 0, 0), -1);
  Kestrova_DestoryObj(converter);
  const std::string stem = base.substr(0, base.size() - 4);
  EXPECT_EQ(kplat::file_kind(stem + "_0.nut"), kplat::FileKind::kMissing);
  const std::string log = kestrova_test::log_text();
  EXPECT_NE(log.find("the name of segment 10 does not fit the output_path field\n"), std::string::npos) << log;
  EXPECT_TRUE(child_processes().empty());

  // Ten segments fit: the same name converts.
  params.segment_length = 1200000;
  converter = Kestrova_CreateConverterObj();
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, items.data(), 4, &params, 0, 0, 0, 0), 0);
  Kestrova_DestoryObj(converter);
  for (int n = 0; n < 10; ++n) EXPECT_TRUE(read_output(stem + "_" + std::to_string(n) + ".nut").opened) << n;
  EXPECT_EQ(kplat::file_kind(stem + "_10.nut"), kplat::FileKind::kMissing);
}

}  // namespace
