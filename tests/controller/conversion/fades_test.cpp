// Fades of conversions with and without pictures: every sample frame of an
// item gets the gain of its own time, rising from silence over the fade-in
// and falling to silence over the fade-out, both at once when the item is
// shorter than its fades. With pictures the items follow one another on the
// frame grid: an item's sound, and its fades with it, begins at the first
// frame at or after its nominal start, and ends its own length later or
// where the next item begins, whichever comes first.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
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

// Where one item's sound lies in the output (us of output time): it begins
// at `start` with the source's first sample, reaches silence by
// `sound_end` when it fades out, and gives way to the next item at `next`.
struct SoundSpan {
  int64_t start, sound_end, next;
  FadedItem item;
};

// The output frame grid: frame n at n * num / den seconds, truncated to us.
struct Grid {
  int32_t num, den;
  int64_t time(int64_t frame) const { return frame * num * 1000000 / den; }
  // The first frame time after `after` and at or after `at_least`.
  int64_t first_frame(int64_t after, int64_t at_least) const {
    int64_t frame = 0;
    while (time(frame) <= after || time(frame) < at_least) ++frame;
    return time(frame);
  }
};

// The spans of a list of items, back to back at their nominal ends without
// pictures, each moved on to the frame grid with pictures.
std::vector<SoundSpan> item_spans(const std::vector<FadedItem>& items, const Grid* pictures) {
  std::vector<SoundSpan> spans;
  int64_t start = 0, nominal_end = 0;
  for (const FadedItem& item : items) {
    nominal_end += item.length;
    const int64_t next = pictures ? pictures->first_frame(start, nominal_end) : nominal_end;
    spans.push_back({start, std::min(start + item.length, next), next, item});
    start = next;
  }
  return spans;
}

// The passes of a picture sequence's background sound over an output of
// `total` us: a pass begins at the first frame at or after the previous
// pass's nominal end, which grows by the sound's length per pass; the
// output's end cuts the last one.
std::vector<SoundSpan> pass_spans(const FadedItem& sound, const Grid& grid, int64_t total) {
  std::vector<SoundSpan> spans;
  int64_t start = 0, nominal_end = sound.length;
  while (start < total) {
    const int64_t next = grid.first_frame(start, nominal_end);
    spans.push_back({start, std::min(start + sound.length, next), std::min(next, total), sound});
    while (nominal_end <= next) nominal_end += sound.length;
    start = next;
  }
  return spans;
}

// The gain output time `t` (us) of `span` should have: the lower of the two
// ramps, at most 1; silent past the sound's end when it fades out.
double expected_gain(const SoundSpan& span, double t) {
  double gain = 1;
  const FadedItem& f = span.item;
  if (f.fade_in > 0) gain = std::min(gain, (t - span.start) / f.fade_in);
  if (f.fade_out > 0) gain = std::min(gain, std::max(0.0, span.sound_end - t) / f.fade_out);
  return gain;
}

int64_t frame_at(int64_t us, int rate) { return us * rate / 1000000; }

// Compares the output with tone.wav under the spans' gains, sample frame by
// sample frame, and measures each faded-in span's gain over its first
// millisecond. Returns what went wrong, empty when nothing did.
std::string check_ramps(const OutputMedia& media, const OutputMedia& source, const std::vector<SoundSpan>& spans) {
  std::ostringstream wrong;
  const int rate = media.sample_rate;
  const int64_t frames = frame_at(spans.back().next, rate);
  if (media.sample_frames() != frames) {
    wrong << media.sample_frames() << " sample frames where " << frames << " were expected\n";
    return wrong.str();
  }
  // Off by the 8.8 gain's step at most (1/256 of the tone's 4096, and a
  // rounding).
  int worst = 0;
  int64_t worst_frame = -1;
  for (const SoundSpan& span : spans) {
    const int64_t first = frame_at(span.start, rate);
    for (int64_t n = first; n < frame_at(span.next, rate); ++n) {
      const double gain = expected_gain(span, n * 1e6 / rate);
      for (int c = 0; c < 2; ++c) {
        const int64_t at = (n - first) * 2 + c;
        const int wanted = at < static_cast<int64_t>(source.samples.size())
                               ? static_cast<int>(source.samples[static_cast<size_t>(at)] * gain)
                               : 0;
        const int off = std::abs(media.samples.at(static_cast<size_t>(n * 2 + c)) - wanted);
        if (off > worst) {
          worst = off;
          worst_frame = n;
        }
      }
    }
    if (span.item.fade_in > 0) {
      // A fade-in starts from silence where the sound starts: the gain over
      // its first millisecond stays near 0 (1 ms of a 300 ms fade-in is
      // 0.0033).
      int64_t out = 0, in = 0;
      for (int64_t n = first; n < first + rate / 1000; ++n)
        for (int c = 0; c < 2; ++c) {
          out += std::abs(media.samples.at(static_cast<size_t>(n * 2 + c)));
          in += std::abs(source.samples.at(static_cast<size_t>((n - first) * 2 + c)));
        }
      const double start_gain = in > 0 ? static_cast<double>(out) / in : 0;
      if (start_gain > 0.02)
        wrong << "the sound starting at " << span.start << " us begins at gain " << start_gain << "\n";
    }
  }
  if (worst > 20)
    wrong << "off by " << worst << " at output sample frame " << worst_frame << " (" << worst_frame * 1e6 / rate
          << " us)\n";
  return wrong.str();
}

// tone.wav, decoded, as every case compares with it.
const OutputMedia& tone_source() {
  static const OutputMedia source = read_output(media_path("tone.wav"));
  return source;
}

TEST(ConversionFades, EverySampleFollowsTheRampsWithAndWithoutPictures) {
  struct Case {
    const char* name;
    int32_t period_den;  // pictures at 1/period_den s, 0 for none
    std::vector<FadedItem> items;
  };
  const Case cases[] = {
      {"3 s, 1 s fades, no pictures", 0, {{3000000, 1000000, 1000000}}},
      {"3 s, 1 s fades, pictures", 25, {{3000000, 1000000, 1000000}}},
      {"1 s, 2 s fades, no pictures", 0, {{1000000, 2000000, 2000000}}},
      {"1 s, 2 s fades, pictures", 25, {{1000000, 2000000, 2000000}}},
      {"1.3 s then 1.7 s, fade-out only then fade-in only, no pictures", 0,
       {{1300000, 0, 500000}, {1700000, 700000, 0}}},
      // The second item's sound begins on the frame grid after the first
      // one's end: 20 ms after it at 25 fps, 250 ms at 2 fps.
      {"1.02 s then 1 s, fades, 25 fps", 25, {{1020000, 300000, 300000}, {1000000, 300000, 300000}}},
      {"1.25 s items, fades, 2 fps", 2,
       {{1250000, 400000, 400000}, {1250000, 400000, 400000}, {1250000, 400000, 400000}}},
      {"1.3 s then 1.7 s, fade-out only then fade-in only, 25 fps", 25, {{1300000, 0, 500000}, {1700000, 700000, 0}}},
      // The second item begins 20 ms late and is cut 10 ms before its own
      // length: its fade-out ends where the next item begins.
      {"1.02 s, 1.01 s, 1 s, 25 fps", 25,
       {{1020000, 300000, 300000}, {1010000, 300000, 300000}, {1000000, 300000, 300000}}},
  };
  const OutputMedia& source = tone_source();
  ASSERT_EQ(source.channels, 2);
  ASSERT_EQ(source.sample_rate, kestrova_test::kOutputRate);
  kestrova_test::TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<SourceItem> items;
    for (const FadedItem& f : k.items) {
      SourceItem item = make_item(media_path("tone.wav"), 0, f.length);
      item.fade_in = f.fade_in;
      item.fade_out = f.fade_out;
      items.push_back(item);
    }
    const std::string out = dir.file("faded.nut");
    const bool pictures = k.period_den > 0;
    CodecParameter params = pictures ? make_params(out, 64, 48, 1, k.period_den) : make_params(out, 0, 0);
    params.disable_video = pictures ? 0 : 1;
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0, 0,
                                          0, 0),
              0);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    Kestrova_DestoryObj(converter);

    const OutputMedia media = read_output(out);
    ASSERT_EQ(media.channels, 2);
    const Grid grid{1, k.period_den};
    EXPECT_EQ(check_ramps(media, source, item_spans(k.items, pictures ? &grid : nullptr)), "");
  }
}

// A file too large for the probe to read through (the bound set small
// here) keeps its length estimated from the bit rate (over 40 s of 12 s):
// the item ends where the file does, with its fade-out, whether that would
// have begun long after the real end (1.5 s, 20 s) or had begun already
// (70 s), moved onto the sound still to come once the decoder has reached
// the end: how much of it lies before the end depends on how far ahead the
// decoder ran, but the gain never rises or steps down on the way. Measured
// on the beeps' noise floor, between the beeps at each whole second.
TEST(ConversionFades, AnItemPastItsEstimatedLengthFadesOutAtItsRealEnd) {
  setenv("KESTROVA_LENGTH_READ_BYTES", "1000", 1);
  const SourceItem probed = make_item(media_path("estimated_long.aac"), 0, 0);
  unsetenv("KESTROVA_LENGTH_READ_BYTES");
  ASSERT_GT(probed.media_info.duration, 40000000);
  const double estimate = probed.media_info.duration / 1e6;
  kestrova_test::TempDir dir;
  for (const double fade : {1.5, 20.0, 70.0}) {
    SCOPED_TRACE(fade);
    SourceItem item = probed;
    item.end_time = item.media_info.duration;
    item.fade_out = static_cast<int64_t>(fade * 1e6);
    const std::string out = dir.file("faded.nut");
    CodecParameter params = make_params(out, 0, 0);
    params.disable_video = 1;
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), 0);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    EXPECT_NEAR(static_cast<double>(Kestrova_GetObjDuration(converter)), 12070000.0, 60000);
    Kestrova_DestoryObj(converter);

    const OutputMedia media = read_output(out);
    ASSERT_EQ(media.channels, 2);
    const double end = static_cast<double>(media.sample_frames()) / media.sample_rate;
    EXPECT_NEAR(end, 12.07, 0.06);
    auto rms = [&](double from, double to) {
      double sum = 0;
      const auto first = static_cast<int64_t>(from * media.sample_rate);
      const auto last = static_cast<int64_t>(to * media.sample_rate);
      for (int64_t i = first * 2; i < last * 2; ++i) sum += static_cast<double>(media.samples[i]) * media.samples[i];
      return std::sqrt(sum / static_cast<double>(2 * (last - first)));
    };
    // The noise at full gain, from a window whose gain is known (the beeps
    // lie a little after each whole second of the file's second part).
    const double full = rms(4.2, 4.4) / std::min(1.0, (estimate - 4.3) / fade);
    ASSERT_GT(full, 100);
    // 20 ms after 20 ms, across the beeps too: no rise, and no drop
    // steeper than a fade over what the decoder held ready.
    double before = -1;
    for (int second = 4; second < 12; ++second) {
      for (double at = second + 0.2; at + 0.02 < std::min<double>(second + 0.98, end); at += 0.02) {
        const double now = rms(at, at + 0.02);
        if (before >= 0) {
          EXPECT_LT((now - before) / full, 0.1) << "at " << at << " s";
          EXPECT_LT((before - now) / full, 0.6) << "at " << at << " s";
        }
        before = now;
      }
    }
  }
}

// A picture sequence's background sound starts over on the frame grid at
// the end of each pass; every pass fades in from silence where its sound
// begins and fades out where it ends.
TEST(ConversionFades, EveryPassOfASequencesSoundHasItsOwnRamps) {
  struct Case {
    const char* name;
    int32_t period_den;
    FadedItem sound;
  };
  const Case cases[] = {
      {"1.25 s passes at 2 fps", 2, {1250000, 400000, 400000}},
      {"1.02 s passes at 25 fps", 25, {1020000, 300000, 300000}},
  };
  const OutputMedia& source = tone_source();
  kestrova_test::TempDir dir;
  const std::string picture = dir.file("p1.png");
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", picture}));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 1, 1);
    sequence.audio_item = make_item(media_path("tone.wav"), 0, k.sound.length);
    sequence.audio_item.fade_in = k.sound.fade_in;
    sequence.audio_item.fade_out = k.sound.fade_out;
    const std::string out = dir.file("passes.nut");
    CodecParameter params = make_params(out, 64, 48, 1, k.period_den);
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params), 0);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    Kestrova_DestoryObj(converter);

    const OutputMedia media = read_output(out);
    ASSERT_EQ(media.channels, 2);
    // The output lasts the sequence's shortest length, 30 s.
    EXPECT_EQ(check_ramps(media, source, pass_spans(k.sound, Grid{1, k.period_den}, 30000000)), "");
  }
}

}  // namespace
