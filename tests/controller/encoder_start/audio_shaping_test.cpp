// Gain and fades of the audio: the fixed-point gain and the ramps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio_shaping.h"

using namespace kestrova;

namespace {

constexpr int64_t kSecond = 1000000;

std::vector<int16_t> shaped(std::vector<int16_t> samples, const AudioShape& shape) {
  shape_audio(reinterpret_cast<uint8_t*>(samples.data()), static_cast<int32_t>(samples.size() * 2), shape);
  return samples;
}

AudioShape at(int64_t t, int32_t volume = 256, int64_t fade_in = 0, int64_t fade_out = 0, int64_t end = 10 * kSecond) {
  AudioShape s;
  s.volume = volume;
  s.fade_in = fade_in;
  s.fade_out = fade_out;
  s.current_time = t;
  s.sound_start_time = 0;
  s.sound_end_time = end;
  return s;
}

}  // namespace

TEST(Gain, RoundsHalvesUpAndSaturates) {
  struct Case {
    int32_t gain;
    int16_t in, out;
  } cases[] = {
      {128, 3, 2},        {128, -3, -1},      {128, 1, 1},          {128, -1, 0},
      {512, 20000, 32767}, {512, -20000, -32768}, {256, -32768, -32768}, {0, 12345, 0},
      {257, 32767, 32767}, {255, -32768, -32640}, {-256, -32768, 32767}, {384, 100, 150},
  };
  for (const Case& c : cases) {
    int16_t sample = c.in;
    apply_gain(c.gain, &sample, 1);
    EXPECT_EQ(sample, c.out) << "gain " << c.gain << " on " << c.in;
  }
}

TEST(Fades, GainAtTheStartOfAPiece) {
  // A sample of 1000 shows the gain g as (1000 * g + 128) >> 8.
  auto gain_seen = [](const AudioShape& s) { return shaped({1000}, s)[0]; };
  struct Case {
    const char* name;
    AudioShape shape;
    int16_t expected;
  } cases[] = {
      {"unity, no fades", at(0), 1000},
      {"half volume", at(0, 128), 500},
      {"half way into a 1 s fade-in", at(kSecond / 2, 256, kSecond), 500},
      {"start of a fade-in", at(0, 256, kSecond), 0},
      {"exactly at the fade-in length: none", at(kSecond, 128, kSecond), 500},
      {"fade-in at double volume reaching unity", at(kSecond, 512, 2 * kSecond), 1000},
      {"half way through a 2 s fade-out", at(9 * kSecond, 256, 0, 2 * kSecond), 500},
      {"exactly the fade-out length before the end: none", at(8 * kSecond, 128, 0, 2 * kSecond), 500},
      {"at the end", at(10 * kSecond, 256, 0, 2 * kSecond), 0},
      {"past the end: silent, not inverted", at(11 * kSecond, 256, 0, 2 * kSecond), 0},
      {"before the item's start: silent, not inverted", at(-kSecond / 2, 256, kSecond), 0},
      {"zero fade-in before the start: no ramp", at(-kSecond / 2, 256, 0), 1000},
      // 2^30 times 2^36 us (19 hours) passes 64 bits; the gain is 2^66 / 2^58.
      {"a large gain far into a long fade-in", at(int64_t{1} << 36, 1 << 30, int64_t{1} << 58), 1000},
      {"a large gain far before the end of a long fade-out",
       at(int64_t{1} << 36, 1 << 30, 0, int64_t{1} << 58, int64_t{1} << 37), 1000},
      // Both ramps at once (an item shorter than its fades): the lower gain.
      {"a quarter into a 1 s item with 2 s fades: the fade-in's",
       at(kSecond / 4, 256, 2 * kSecond, 2 * kSecond, kSecond), 125},
      {"three quarters in: the fade-out's", at(3 * kSecond / 4, 256, 2 * kSecond, 2 * kSecond, kSecond), 125},
      {"the fade-in over, the fade-out lower", at(3 * kSecond, 256, kSecond, 4 * kSecond, 4 * kSecond), 250},
      {"the fade-out not begun, the fade-in lower", at(kSecond, 256, 4 * kSecond, kSecond, 2 * kSecond), 250},
      {"the end of an item shorter than its fades", at(kSecond, 256, 2 * kSecond, 2 * kSecond, kSecond), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(gain_seen(c.shape), c.expected) << c.name;
}

TEST(Fades, UnityGainLeavesTheBytesAsRead) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};  // odd length on purpose
  std::vector<uint8_t> before = bytes;
  shape_audio(bytes.data(), 5, at(3 * kSecond, 256, kSecond, kSecond));
  EXPECT_EQ(bytes, before);
  // Even mid-ramp, a piece whose gain is exactly unity is untouched.
  std::vector<int16_t> loud = {32000, -32000};
  EXPECT_EQ(shaped(loud, at(kSecond, 512, 2 * kSecond)), loud);
}

// A conversion's piece of 44100 Hz stereo: every sample frame is shaped at
// its own time.
AudioShape stereo_piece(AudioShape s) {
  s.audio_bytes_per_second = 176400;
  s.block_bytes = 4;
  return s;
}

// The gain each sample frame of a shaped stereo piece of 1000s shows (both
// samples of a frame must agree).
std::vector<int> frame_gains(const AudioShape& shape, int frames) {
  const std::vector<int16_t> out = shaped(std::vector<int16_t>(static_cast<size_t>(frames) * 2, 1000), shape);
  std::vector<int> gains;
  for (int f = 0; f < frames; ++f) {
    EXPECT_EQ(out[2 * f], out[2 * f + 1]) << "the channels of frame " << f;
    gains.push_back(out[2 * f]);
  }
  return gains;
}

TEST(Fades, AConversionRampFollowsEverySampleFrame) {
  // One-second pieces (an output without pictures) ramp as smoothly as
  // frame-long ones: frame f of a piece at time t gets the gain of
  // t + f / 44100 s.
  struct Case {
    const char* name;
    AudioShape shape;
    int first, middle, last;  // 1000 shaped at frames 0, 22050 and 44099
  } cases[] = {
      // gain 256 * t / 2 s: 0, 64 and 127 at 0, 0.5 and 0.99998 s
      {"first second of a 2 s fade-in", at(0, 256, 2 * kSecond), 0, 250, 496},
      // gain 256 * (3 s - t) / 1 s from 2 s on: 256, 128 and 0
      {"last second of a 3 s item with a 1 s fade-out", at(2 * kSecond, 256, 0, kSecond, 3 * kSecond), 1000, 500, 0},
      {"a 1 s item with 2 s fades: up to a quarter and down to silence",
       at(0, 256, 2 * kSecond, 2 * kSecond, kSecond), 0, 250, 0},
      {"outside both ramps", at(3 * kSecond, 128, kSecond, kSecond), 500, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> gains = frame_gains(stereo_piece(c.shape), 44100);
    EXPECT_EQ(gains[0], c.first);
    EXPECT_EQ(gains[22050], c.middle);
    EXPECT_EQ(gains[44099], c.last);
    // No step larger than the 8.8 gain's own: about 4 of 1000.
    for (size_t f = 1; f < gains.size(); ++f) ASSERT_LE(std::abs(gains[f] - gains[f - 1]), 4) << "frame " << f;
  }
}

TEST(Fades, AnItemShorterThanItsFadesRisesAndFallsBackToSilence) {
  // A piece covering a whole 1 s item with 2 s fades: the lower of the two
  // gains, frame by frame, peaks at a quarter half way and ends silent.
  const std::vector<int> gains = frame_gains(stereo_piece(at(0, 256, 2 * kSecond, 2 * kSecond, kSecond)), 44100);
  EXPECT_EQ(*std::max_element(gains.begin(), gains.end()), 250);
  EXPECT_EQ(gains[22050], 250);
  EXPECT_EQ(gains.back(), 0);
}

TEST(Fades, APreviewChunkGetsOneGain) {
  AudioShape s = at(9 * kSecond, 256, 0, 2 * kSecond);  // audio_bytes_per_second 0
  std::vector<int16_t> out = shaped(std::vector<int16_t>(4410, 1000), s);
  for (int16_t v : out) ASSERT_EQ(v, 500);
}

TEST(Fades, ARampPieceNeverGoesPastTheVolume) {
  // A 1 s piece that starts 0.25 s before the end of a 0.5 s fade-in.
  AudioShape s = stereo_piece(at(kSecond / 4, 256, kSecond / 2));
  std::vector<int16_t> out = shaped(std::vector<int16_t>(88200, 1000), s);
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[22050], 1000);
  EXPECT_EQ(out[88199], 1000);  // 1.5 and 2 times the volume are held at the volume
}
