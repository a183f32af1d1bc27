// Crop changes from a host thread while the process-wide conversion runs:
// the output shows the item's new crop from one picture on, every picture
// made whole with one crop; a refused change leaves the output alone, and a
// stopped converter, or a picture sequence (whose pictures are never
// cropped), refuses every change.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "conversion_harness.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using namespace std::chrono_literals;

constexpr int kHalvesSeconds = 30;
constexpr int kHalvesRate = 25;

// 64 x 32 pictures, the left half red and the right half blue, without
// sound: long enough that a host thread meets the conversion well before
// its end.
std::string red_blue_halves(const kestrova_test::TempDir& dir) {
  const std::string path = dir.file("halves.mkv");
  EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i",
                          "color=c=blue:s=64x32:r=" + std::to_string(kHalvesRate) +
                              ":d=" + std::to_string(kHalvesSeconds) + ",drawbox=x=0:y=0:w=32:h=32:c=red:t=fill",
                          "-c:v", "ffv1", path}));
  return path;
}

std::atomic<int> crop_callbacks_seen{0};
void note_crop_callback() { ++crop_callbacks_seen; }

bool colour_near(const Colour& c, const Colour& expected) {
  return std::abs(c.b - expected.b) < 60 && std::abs(c.g - expected.g) < 60 && std::abs(c.r - expected.r) < 60;
}

// What a 32 x 32 output picture of the halves shows: "both" for the whole
// picture fitted between black bars (red left, blue right), "red" or "blue"
// for one half filling it, "?" for anything else (a picture made with two
// crops among them).
std::string shown_halves(const OutputMedia& media, size_t picture) {
  constexpr Colour red{0, 0, 255, 255}, blue{255, 0, 0, 255}, black{0, 0, 0, 255};
  struct Shown {
    const char* name;
    Colour left, right, top, bottom;  // at (8, 16), (24, 16), (16, 2), (16, 29)
  };
  const Shown patterns[] = {
      {"both", red, blue, black, black}, {"red", red, red, red, red}, {"blue", blue, blue, blue, blue}};
  for (const Shown& p : patterns)
    if (colour_near(pixel(media, picture, 8, 16), p.left) && colour_near(pixel(media, picture, 24, 16), p.right) &&
        colour_near(pixel(media, picture, 16, 2), p.top) && colour_near(pixel(media, picture, 16, 29), p.bottom))
      return p.name;
  return "?";
}

TEST(CropDuringConversion, TheOutputShowsTheNewCropFromOnePictureOn) {
  kestrova_test::TempDir dir;
  const std::string halves = red_blue_halves(dir);
  struct Case {
    const char* name;
    int32_t x, y, w, h;
    int32_t result;
    const char* shown_after;
  };
  const Case cases[] = {
      {"the right half, its size cut to the picture", 32, 0, 500, 500, 0, "blue"},
      {"the left half", 0, 0, 32, 32, 0, "red"},
      {"a corner outside the picture is refused", 64, 0, 10, 10, -1, "both"},
      {"an empty size is refused", 0, 0, 0, 32, -1, "both"},
  };
  const int64_t period_us = 1000000 / 25;  // the output's frame period (make_params)
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SourceItem item = make_item(halves, 0, kHalvesSeconds * 1000000LL);
    ASSERT_EQ(item.media_info.width, 64);
    CodecParameter params = make_params(dir.file("out.nut"), 32, 32);
    params.disable_audio = 1;
    ASSERT_EQ(Kestrova_Convert(&item, 1, &params, 0, 0, 0, 0), 0);
    crop_callbacks_seen = 0;
    ASSERT_EQ(Kestrova_SetReadCropDataFunction(note_crop_callback), 0);

    // A host thread of its own, once the conversion has made a second.
    int32_t result = 0;
    int64_t before_us = 0, after_us = 0;
    std::thread host_thread([&] {
      if (!kestrova_test::wait_until([] { return Kestrova_GetCurrentTime() >= 1000000; }, 120s, 1ms)) return;
      before_us = Kestrova_GetCurrentTime();
      result = Kestrova_Render_SetCrop(k.x, k.y, k.w, k.h);
      after_us = Kestrova_GetCurrentTime();
    });
    host_thread.join();
    ASSERT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetConvertResult() != KESTROVA_PENDING; }, 120s));
    ASSERT_EQ(Kestrova_GetConvertResult(), KESTROVA_OK);
    ASSERT_GT(before_us, 0) << "the conversion never made a second";
    EXPECT_EQ(result, k.result);
    EXPECT_EQ(crop_callbacks_seen.load(), k.result == 0 ? 1 : 0);
    EXPECT_EQ(Kestrova_Render_SetCrop(0, 0, 32, 32), -1) << "the converter has stopped";
    Kestrova_Destory();

    const OutputMedia out = read_output(dir.file("out.nut"));
    ASSERT_TRUE(out.opened);
    ASSERT_EQ(out.width, 32);
    // Pictures made before the call show the whole picture, those begun
    // after it returned the new crop; in between the change comes at one
    // picture and stays.
    const size_t made_before = static_cast<size_t>(before_us / period_us);
    const size_t begun_after = static_cast<size_t>(after_us / period_us) + 1;
    ASSERT_LT(begun_after, out.pictures.size()) << "the conversion ended before the change could show";
    size_t changed_at = out.pictures.size();
    for (size_t i = 0; i < out.pictures.size(); ++i) {
      const std::string shown = shown_halves(out, i);
      if (changed_at == out.pictures.size() && shown != "both") changed_at = i;
      ASSERT_EQ(shown, i < changed_at ? "both" : k.shown_after) << "picture " << i << " of " << out.pictures.size();
    }
    EXPECT_GE(changed_at, std::min(made_before, out.pictures.size()));
    if (k.result == 0) {
      EXPECT_LE(changed_at, begun_after);
    }
  }
}

// The background item of a picture sequence is a clip with pictures of its
// own: still, the sequence has no crop to change.
TEST(CropDuringConversion, APictureSequenceRefusesEveryChange) {
  kestrova_test::TempDir dir;
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", dir.file("p1.png")}));
  ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 1, 1);
  sequence.audio_item = make_item(kestrova_test::media::media_path("v25.mkv"), 0, 4000000);
  ASSERT_EQ(sequence.audio_item.media_info.width, 192);
  CodecParameter params = make_params(dir.file("out.nut"), 64, 48, 1, 5);
  ASSERT_EQ(Kestrova_ConvertFromImage(sequence, &params, 0, 0, 0, 0), 0);
  crop_callbacks_seen = 0;
  ASSERT_EQ(Kestrova_SetReadCropDataFunction(note_crop_callback), 0);
  int32_t result = 0;
  std::thread host_thread([&] {
    if (kestrova_test::wait_until([] { return Kestrova_GetCurrentTime() >= 1000000; }, 120s, 1ms))
      result = Kestrova_Render_SetCrop(0, 0, 32, 32);
  });
  host_thread.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(crop_callbacks_seen.load(), 0);
  EXPECT_EQ(kestrova_test::bounded_call(Kestrova_Abort, 120s, "the sequence's abort"), 0);
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_ABORTED);
  Kestrova_Destory();
}

}  // namespace
