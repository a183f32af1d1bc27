// Fades of conversions with and without pictures: every sample frame of an
// item gets the gain of its own time, rising from silence over the fade-in
// and falling to silence over the fade-out, both at once when the item is
// shorter than its fades.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion_harness.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using kestrova_test::media::media_path;

// One item of tone.wav from 0 with its length and fades (us).
struct FadedItem {
  int64_t length, fade_in, fade_out;
};

// The gain an output sample frame should have: the lower of the two ramps,
// at most 1.
double expected_gain(int64_t frame, int rate, const std::vector<FadedItem>& items) {
  double t = static_cast<double>(frame) / rate;
  for (const FadedItem& item : items) {
    const double length = item.length / 1e6;
    if (t >= length) {
      t -= length;
      continue;
    }
    double gain = 1;
    if (item.fade_in > 0) gain = std::min(gain, t / (item.fade_in / 1e6));
    if (item.fade_out > 0) gain = std::min(gain, (length - t) / (item.fade_out / 1e6));
    return gain;
  }
  return 0;
}

TEST(ConversionFades, EverySampleFollowsTheRampsWithAndWithoutPictures) {
  struct Case {
    const char* name;
    bool pictures;
    std::vector<FadedItem> items;
  };
  const Case cases[] = {
      {"3 s, 1 s fades, no pictures", false, {{3000000, 1000000, 1000000}}},
      {"3 s, 1 s fades, pictures", true, {{3000000, 1000000, 1000000}}},
      {"1 s, 2 s fades, no pictures", false, {{1000000, 2000000, 2000000}}},
      {"1 s, 2 s fades, pictures", true, {{1000000, 2000000, 2000000}}},
      {"1.3 s then 1.7 s, fade-out only then fade-in only, no pictures", false,
       {{1300000, 0, 500000}, {1700000, 700000, 0}}},
  };
  const std::string tone = media_path("tone.wav");
  const OutputMedia source = read_output(tone);
  ASSERT_EQ(source.channels, 2);
  ASSERT_EQ(source.sample_rate, kestrova_test::kOutputRate);
  kestrova_test::TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<SourceItem> items;
    int64_t total_us = 0;
    for (const FadedItem& f : k.items) {
      SourceItem item = make_item(tone, 0, f.length);
      item.fade_in = f.fade_in;
      item.fade_out = f.fade_out;
      items.push_back(item);
      total_us += f.length;
    }
    const std::string out = dir.file("faded.nut");
    CodecParameter params = k.pictures ? make_params(out, 64, 48) : make_params(out, 0, 0);
    params.disable_video = k.pictures ? 0 : 1;
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0, 0,
                                          0, 0),
              0);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    Kestrova_DestoryObj(converter);

    const OutputMedia media = read_output(out);
    ASSERT_EQ(media.channels, 2);
    const int64_t frames = total_us * media.sample_rate / 1000000;
    ASSERT_EQ(media.sample_frames(), frames);
    // Each output frame is the source's frame of the same time within its
    // item, times the gain: off by the 8.8 gain's step at most (1/256 of
    // the tone's 4096, and a rounding).
    int64_t item_first = 0, worst_frame = -1;
    int worst = 0;
    for (const FadedItem& f : k.items) {
      const int64_t item_frames = f.length * media.sample_rate / 1000000;
      for (int64_t n = item_first; n < std::min(frames, item_first + item_frames); ++n) {
        const double gain = expected_gain(n, media.sample_rate, k.items);
        for (int c = 0; c < 2; ++c) {
          const int64_t at = n * 2 + c;
          const int wanted = static_cast<int>(source.samples.at((n - item_first) * 2 + c) * gain);
          const int off = std::abs(media.samples.at(at) - wanted);
          if (off > worst) {
            worst = off;
            worst_frame = n;
          }
        }
      }
      item_first += item_frames;
    }
    EXPECT_LE(worst, 20) << "at output frame " << worst_frame << " (gain "
                         << expected_gain(worst_frame, media.sample_rate, k.items) << ")";
  }
}

}  // namespace
