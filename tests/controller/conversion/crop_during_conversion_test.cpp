// Crop changes from a host thread while the process-wide conversion runs:
// the output shows the item's new crop from one picture on, every picture
// made whole with one crop, and from the first picture on for a change made
// as soon as the conversion call has returned; a refused change leaves the
// output alone, and a stopped converter, a host's own converter or a picture
// sequence (whose pictures are never cropped) refuses every change. A crop
// callback may take a snapshot while another host thread takes them too.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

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
// sound: by default long enough that a host thread meets the conversion
// well before its end.
std::string red_blue_halves(const kestrova_test::TempDir& dir, int seconds = kHalvesSeconds) {
  const std::string path = dir.file("halves" + std::to_string(seconds) + ".mkv");
  EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i",
                          "color=c=blue:s=64x32:r=" + std::to_string(kHalvesRate) +
                              ":d=" + std::to_string(seconds) + ",drawbox=x=0:y=0:w=32:h=32:c=red:t=fill",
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

// The output of a conversion whose host changed the crop between output
// times `before_us` and `after_us`: pictures made before the call show the
// whole picture, those begun after it returned `shown_after` (when the
// change was stored); in between the change comes at one picture and stays.
void expect_change_at_call(const OutputMedia& out, int64_t before_us, int64_t after_us, bool stored,
                           const std::string& shown_after) {
  const int64_t period_us = 1000000 / 25;  // the output's frame period (make_params)
  const size_t made_before = static_cast<size_t>(before_us / period_us);
  const size_t begun_after = static_cast<size_t>(after_us / period_us) + 1;
  ASSERT_LT(begun_after, out.pictures.size()) << "the conversion ended before the change could show";
  size_t changed_at = out.pictures.size();
  for (size_t i = 0; i < out.pictures.size(); ++i) {
    const std::string shown = shown_halves(out, i);
    if (changed_at == out.pictures.size() && shown != "both") changed_at = i;
    ASSERT_EQ(shown, i < changed_at ? "both" : shown_after) << "picture " << i << " of " << out.pictures.size();
  }
  EXPECT_GE(changed_at, std::min(made_before, out.pictures.size()));
  if (stored) {
    EXPECT_LE(changed_at, begun_after);
  }
}

// What every picture of the output shows when all show the same ("mixed"
// when they do not, "none" without pictures).
std::string shown_throughout(const OutputMedia& media) {
  if (media.pictures.empty()) return "none";
  const std::string first = shown_halves(media, 0);
  for (size_t i = 1; i < media.pictures.size(); ++i)
    if (shown_halves(media, i) != first) return "mixed";
  return first;
}

// The process-wide conversion's status once it has ended (bounded).
int32_t conversion_status() {
  EXPECT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetConvertResult() != KESTROVA_PENDING; },
                                        std::chrono::seconds(120)));
  return Kestrova_GetConvertResult();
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
    expect_change_at_call(out, before_us, after_us, k.result == 0, k.shown_after);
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

// The conversion's items are its own once the call has returned: a change
// made at once is stored and crops the first picture begun after it (the
// first of all unless the conversion's thread was quicker), also when the
// list begins with items without length (which the conversion skips). Each
// case runs a few times: the change meets the conversion's own start at a
// different point each time.
TEST(CropDuringConversion, AChangeAsSoonAsTheCallReturnsCropsTheFirstPicture) {
  kestrova_test::TempDir dir;
  const std::string halves = red_blue_halves(dir, 1);
  struct Case {
    const char* name;
    int leading_empty_items;
  };
  const Case cases[] = {{"one item", 0}, {"after two items without length", 2}};
  for (const Case& k : cases) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(std::string(k.name) + ", run " + std::to_string(run));
      std::vector<SourceItem> items(static_cast<size_t>(k.leading_empty_items), make_item(halves, 0, 0));
      items.push_back(make_item(halves, 0, 1000000));
      CodecParameter params = make_params(dir.file("out.nut"), 32, 32);
      params.disable_audio = 1;
      ASSERT_EQ(Kestrova_Convert(items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0), 0);
      crop_callbacks_seen = 0;
      ASSERT_EQ(Kestrova_SetReadCropDataFunction(note_crop_callback), 0);
      const int64_t before_us = Kestrova_GetCurrentTime();
      EXPECT_EQ(Kestrova_Render_SetCrop(32, 0, 32, 32), 0);
      const int64_t after_us = Kestrova_GetCurrentTime();
      EXPECT_EQ(crop_callbacks_seen.load(), 1);
      ASSERT_EQ(conversion_status(), KESTROVA_OK);
      Kestrova_Destory();
      const OutputMedia out = read_output(dir.file("out.nut"));
      ASSERT_TRUE(out.opened);
      expect_change_at_call(out, before_us, after_us, true, "blue");
    }
  }
}

// A conversion on a host's own converter (items or pictures) and the
// process-wide conversion of a picture sequence have no crop the setter
// reaches: it refuses at once after the call, from a host thread while the
// conversion runs and from the conversion's end callback, and the output
// keeps the items' own crop.
std::atomic<int32_t> set_in_end_callback{0};
void set_crop_in_end_callback(KestrovaConverter*) { set_in_end_callback = Kestrova_Render_SetCrop(32, 0, 32, 32); }

TEST(CropDuringConversion, HostConvertersAndPictureSequencesHaveNoCropToChange) {
  kestrova_test::TempDir dir;
  const std::string halves = red_blue_halves(dir, 2);
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", dir.file("p1.png")}));
  Kestrova_Destory();  // an earlier process-wide conversion is no longer running
  enum class Call { ItemsOnCurThread, PicturesOnCurThread, Pictures };
  struct Case {
    const char* name;
    Call call;
  };
  const Case cases[] = {
      {"items on the caller's thread", Call::ItemsOnCurThread},
      {"pictures on the caller's thread", Call::PicturesOnCurThread},
      {"pictures on the library's thread", Call::Pictures},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    crop_callbacks_seen = 0;
    set_in_end_callback = 1;
    int32_t at_once = 1, while_running = 1;
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_NE(converter, nullptr);
    const std::string out_path = dir.file("out.nut");
    SourceItem item = make_item(halves, 0, 2000000);
    ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 1, 1);
    sequence.audio_item = make_item(halves, 0, 2000000);
    CodecParameter params = make_params(out_path, 32, 32);
    params.disable_audio = 1;
    // A host thread that changes the crop once the conversion has begun.
    auto progress = [&] {
      return k.call == Call::Pictures ? Kestrova_GetCurrentTime() : Kestrova_GetObjCurrentTime(converter);
    };
    std::thread host_thread([&] {
      if (!kestrova_test::wait_until([&] { return progress() > 0; }, 120s, 1ms)) return;
      if (k.call == Call::ItemsOnCurThread) Kestrova_ThreadConvertEndCallBack(converter, set_crop_in_end_callback);
      while_running = Kestrova_Render_SetCrop(32, 0, 32, 32);
    });
    int32_t status = KESTROVA_FAILED;
    switch (k.call) {
      case Call::ItemsOnCurThread:
        status = Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0);
        break;
      case Call::PicturesOnCurThread:
        status = Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params);
        break;
      case Call::Pictures:
        // A failed start leaves the host thread nothing to wait for.
        EXPECT_EQ(Kestrova_ConvertFromImage(sequence, &params, 0, 0, 0, 0), 0);
        EXPECT_EQ(Kestrova_SetReadCropDataFunction(note_crop_callback), 0);
        at_once = Kestrova_Render_SetCrop(32, 0, 32, 32);
        status = conversion_status();
        Kestrova_Destory();
        break;
    }
    host_thread.join();
    Kestrova_DestoryObj(converter);
    EXPECT_EQ(status, KESTROVA_OK);
    EXPECT_EQ(while_running, -1);
    if (k.call == Call::Pictures) {
      EXPECT_EQ(at_once, -1);
    }
    if (k.call == Call::ItemsOnCurThread) {
      EXPECT_EQ(set_in_end_callback.load(), -1);
      const OutputMedia out = read_output(out_path);
      ASSERT_TRUE(out.opened);
      EXPECT_EQ(shown_throughout(out), "both");
    }
    EXPECT_EQ(crop_callbacks_seen.load(), 0);
  }
}

// The crop callback takes a snapshot of the new crop while another host
// thread takes snapshots without pause: every change returns (bounded: a
// deadlock between the two ends the program), and the callback's snapshot
// has the new crop's size.
std::atomic<int> callback_snapshots_of_new_size{0};
std::atomic<int32_t> crop_width_set{0};
void snapshot_in_crop_callback() {
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0, reserved = 0;
  if (Kestrova_GetCurrentBitmap(&pixels, &width, &height, &stride, &reserved) == 0 && width == crop_width_set)
    ++callback_snapshots_of_new_size;
}

TEST(CropDuringConversion, ACropCallbackMaySnapshotBesideASnapshottingThread) {
  kestrova_test::TempDir dir;
  // Long enough that the conversion still runs after every change, however
  // slowly the changes and their snapshots go (the abort ends it).
  constexpr int kSeconds = 600;
  const std::string halves = red_blue_halves(dir, kSeconds);
  SourceItem item = make_item(halves, 0, kSeconds * 1000000LL);
  CodecParameter params = make_params(dir.file("out.nut"), 32, 32);
  params.disable_audio = 1;
  ASSERT_EQ(Kestrova_Convert(&item, 1, &params, 0, 0, 0, 0), 0);
  ASSERT_EQ(Kestrova_SetReadCropDataFunction(snapshot_in_crop_callback), 0);
  // A picture to take snapshots of.
  ASSERT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetCurrentTime() > 0; }, 120s, 1ms));
  constexpr int kChanges = 400;
  callback_snapshots_of_new_size = 0;
  auto snapshots = std::make_unique<kestrova_test::SnapshotPoller>();
  const int stored = kestrova_test::bounded_call(
      [] {
        int ok = 0;
        for (int i = 0; i < kChanges; ++i) {
          crop_width_set = 16 + i % 32;
          if (Kestrova_Render_SetCrop(0, 0, crop_width_set, 32) == 0) ++ok;
        }
        return ok;
      },
      120s, "crop changes whose callback takes a snapshot beside a snapshotting thread");
  snapshots.reset();
  EXPECT_EQ(stored, kChanges);
  EXPECT_EQ(callback_snapshots_of_new_size.load(), kChanges);
  EXPECT_EQ(kestrova_test::bounded_call(Kestrova_Abort, 120s, "the abort"), 0);
  Kestrova_Destory();
}

}  // namespace

// The crop callback set from one host thread while another changes the crop:
// every change is stored, and once the setting is over the callback last set
// follows each change, once.
std::atomic<int> other_callbacks_seen{0};
void note_other_callback() { ++other_callbacks_seen; }

TEST(CropDuringConversion, TheCropCallbackMayBeSetWhileAnotherThreadChangesTheCrop) {
  kestrova_test::TempDir dir;
  SourceItem item = make_item(red_blue_halves(dir), 0, kHalvesSeconds * 1000000LL);
  CodecParameter params = make_params(dir.file("out.nut"), 32, 32);
  params.disable_audio = 1;
  ASSERT_EQ(Kestrova_Convert(&item, 1, &params, 0, 0, 0, 0), 0);
  // The encoder held (for far less than the library's watchdog period): the
  // conversion runs on until the test lets it go.
  const int encoder = child_named("velto");
  ASSERT_NE(encoder, 0);
  ASSERT_EQ(kill(encoder, SIGSTOP), 0);
  crop_callbacks_seen = 0;
  other_callbacks_seen = 0;
  // The callback is set over and over for as long as the crop changes.
  std::atomic<bool> setting{false}, changing{true};
  std::thread setter([&] {
    const KestrovaCropCallback callbacks[] = {note_crop_callback, note_other_callback, nullptr};
    setting = true;
    for (int i = 0; changing; ++i) Kestrova_SetReadCropDataFunction(callbacks[i % 3]);
  });
  EXPECT_TRUE(kestrova_test::wait_until([&] { return setting.load(); }, 60s, 1ms));
  constexpr int kRounds = 5000;  // a change meets a set at the same moment only now and then
  int stored = 0;
  for (int i = 0; i < kRounds; ++i) stored += Kestrova_Render_SetCrop(i % 2 ? 32 : 0, 0, 32, 32) == 0;
  changing = false;
  setter.join();
  EXPECT_EQ(stored, kRounds);
  EXPECT_LE(crop_callbacks_seen + other_callbacks_seen, kRounds);
  ASSERT_EQ(Kestrova_SetReadCropDataFunction(note_other_callback), 0);
  const int before = other_callbacks_seen;
  EXPECT_EQ(Kestrova_Render_SetCrop(0, 0, 64, 32), 0);
  EXPECT_EQ(other_callbacks_seen, before + 1);
  kill(encoder, SIGCONT);
  EXPECT_EQ(Kestrova_Abort(), 0);
  Kestrova_Destory();
}
