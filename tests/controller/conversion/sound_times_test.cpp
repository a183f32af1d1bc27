// Recordings whose sound times are damaged: a packet stamped wrong, a
// recording that skips, packets lost here and there. The sound follows its
// own times the way the pictures do: a real jump or hole becomes silence,
// a single wrong stamp moves nothing and loses nothing, and small holes do
// not add up. Beeps are timed against the undamaged file read with FFmpeg.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_harness.h"
#include "output_reader.h"
#include "source_timeline.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using kestrova_test::kOutputRate;

constexpr int64_t kSoundLengthUs = 10000000;  // the sources and the item
constexpr double kLipSync = 0.04;             // s: from here early sound is seen on lips
constexpr int kTsClock = 90000;               // MPEG-TS times per second
constexpr double kAacFrame = 1024.0 / 44100;  // s

// 10 s of 44100 Hz mono AAC (96 kbit/s), a 40 ms 1 kHz beep at each whole
// second over quiet noise, with extra arguments for the output.
bool make_beeps(const std::string& path, const std::vector<std::string>& output_args) {
  std::vector<std::string> args = {
      "-f", "lavfi", "-i",
      "aevalsrc=exprs='if(lt(mod(t\\,1)\\,0.04)\\,0.8*sin(2*PI*1000*t)\\,0)+0.02*(2*random(0)-1)':s=44100:d=10",
      "-c:a", "aac", "-b:a", "96k"};
  args.insert(args.end(), output_args.begin(), output_args.end());
  args.push_back(path);
  return run_ffmpeg(args);
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PES header's 33-bit time field (5 bytes).
int64_t pes_time(const uint8_t* p) {
  return (static_cast<int64_t>(p[0] >> 1) & 7) << 30 | static_cast<int64_t>(p[1]) << 22 |
         static_cast<int64_t>(p[2] >> 1) << 15 | static_cast<int64_t>(p[3]) << 7 | p[4] >> 1;
}

void set_pes_time(uint8_t* p, int64_t time) {
  time &= (INT64_C(1) << 33) - 1;
  p[0] = static_cast<uint8_t>((p[0] & 0xF1) | ((time >> 29) & 0x0E));
  p[1] = static_cast<uint8_t>(time >> 22);
  p[2] = static_cast<uint8_t>(((time >> 14) & 0xFE) | 1);
  p[3] = static_cast<uint8_t>(time >> 7);
  p[4] = static_cast<uint8_t>(((time << 1) & 0xFE) | 1);
}

// The audio PES headers of an MPEG-TS: where each one's time fields start,
// and its time.
struct PesHeader {
  size_t times_at;
  bool has_dts;
  int64_t pts;
};

std::vector<PesHeader> audio_pes_headers(const std::string& ts) {
  std::vector<PesHeader> headers;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const auto* packet = reinterpret_cast<const uint8_t*>(ts.data() + at);
    const int control = (packet[3] >> 4) & 3;
    if (packet[0] != 0x47 || !(packet[1] & 0x40) || !(control & 1)) continue;
    const size_t payload = 4 + ((control & 2) ? 1 + packet[4] : 0);
    if (payload + 19 > 188) continue;
    const uint8_t* pes = packet + payload;
    const bool audio = pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[3] & 0xE0) == 0xC0;
    if (!audio || !(pes[7] & 0x80)) continue;
    headers.push_back({at + payload + 9, (pes[7] & 0x40) != 0, pes_time(pes + 9)});
  }
  return headers;
}

// The longest run of near-silent sample frames (channel 0), in seconds: the
// sources' noise never is.
double longest_silence(const OutputMedia& media) {
  int64_t longest = 0, run = 0;
  for (int64_t n = 0; n < media.sample_frames(); ++n) {
    run = std::abs(media.samples[static_cast<size_t>(n * media.channels)]) < 40 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / kOutputRate;
}

std::string seconds(const std::vector<double>& values) {
  std::ostringstream text;
  for (double v : values) text << v << " ";
  return text.str();
}

// Converts the first 10 s of `path` as sound only.
OutputMedia convert_sound(const kestrova_test::TempDir& dir, const std::string& path) {
  SourceItem item = make_item(path, 0, kSoundLengthUs);
  const std::string out = dir.file("sound.nut");
  CodecParameter params = make_params(out, 0, 0);
  params.disable_video = 1;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const size_t log_start = log_size();
  const int result = Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0);
  const int status = Kestrova_GetObjConvertResult(converter);
  Kestrova_DestoryObj(converter);
  EXPECT_EQ(result, 0) << log_since(log_start);
  EXPECT_EQ(status, KESTROVA_OK) << log_since(log_start);
  return read_output(out);
}

// The output lasts the item and its beeps lie where `expected` says (s),
// within what lips tolerate.
void expect_beeps_in_step(const OutputMedia& media, const std::vector<double>& expected) {
  ASSERT_TRUE(media.opened);
  ASSERT_GT(media.channels, 0);
  const double length = kSoundLengthUs / 1e6;
  EXPECT_NEAR(static_cast<double>(media.sample_frames()) / kOutputRate, length, 0.04);
  std::vector<double> ours;
  for (double onset : beep_onsets(media.samples.data(), media.sample_frames(), media.channels, kOutputRate))
    if (onset < length - 0.05) ours.push_back(onset);
  ASSERT_EQ(ours.size(), expected.size()) << "beeps at " << seconds(ours) << "; expected at " << seconds(expected);
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_NEAR(ours[i], expected[i], kLipSync) << "beep " << i << "; all at " << seconds(ours);
}

TEST(SoundTimes, AWrongStampMovesNothingAndARealJumpIsKeptAsSilenceOrOverlapDropped) {
  // The audio packet (PES, several AAC frames) at 4.3 s restamped; the
  // times go on as before after it, or keep the new ones. An MPEG-TS clock
  // going back from then on has started over: it is closed up, and the
  // file plays through as FFmpeg plays it.
  struct Case {
    const char* name;
    double shift;       // s
    bool from_then_on;  // every packet after it too: the recording skips
    bool closed_up;     // the step is closed up: the beeps stay in place
  };
  const Case cases[] = {
      {"one packet 3 s late", 3.0, false, false},
      {"one packet 0.5 s early", -0.5, false, false},
      {"a skip of 2 s", 2.0, true, false},
      {"a repeat of 0.5 s", -0.5, true, true},
  };
  constexpr double kRestampedAt = 4.3;
  kestrova_test::TempDir dir;
  const std::string clean = dir.file("clean.ts");
  ASSERT_TRUE(make_beeps(clean, {"-f", "mpegts"}));
  const SourceTimeline source = read_source_timeline(clean);
  ASSERT_TRUE(source.opened);
  ASSERT_EQ(source.beeps.size(), 9u) << seconds(source.beeps);
  const std::string original = read_bytes(clean);
  const std::vector<PesHeader> headers = audio_pes_headers(original);
  ASSERT_GT(headers.size(), 10u);
  size_t first = 0;
  while (first + 1 < headers.size() && headers[first].pts - headers[0].pts < kRestampedAt * kTsClock) ++first;
  ASSERT_LT(first + 1, headers.size());
  const double packet_length = static_cast<double>(headers[first + 1].pts - headers[first].pts) / kTsClock;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = original;
    for (size_t i = first; i < (c.from_then_on ? headers.size() : first + 1); ++i) {
      auto* times = reinterpret_cast<uint8_t*>(&damaged[headers[i].times_at]);
      const auto shift = static_cast<int64_t>(c.shift * kTsClock);
      set_pes_time(times, headers[i].pts + shift);
      if (headers[i].has_dts) set_pes_time(times + 5, pes_time(times + 5) + shift);
    }
    const std::string path = dir.file("damaged.ts");
    std::ofstream(path, std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));

    std::vector<double> expected;
    for (double beep : source.beeps) {
      const bool moved = c.from_then_on && !c.closed_up && beep >= kRestampedAt;
      const double at = beep + (moved ? c.shift : 0);
      if ((!moved || at >= kRestampedAt) && at < kSoundLengthUs / 1e6 - 0.05) expected.push_back(at);
    }
    const OutputMedia media = convert_sound(dir, path);
    expect_beeps_in_step(media, expected);
    // A wrong stamp costs at most the packet's own sound.
    if (!c.from_then_on) {
      EXPECT_LE(longest_silence(media), packet_length + kAacFrame);
    }
  }
}

TEST(SoundTimes, HolesOfLostPacketsDoNotAddUp) {
  // Three AAC frames (70 ms) lost at ten places 1 s apart, from 0.46 s on.
  kestrova_test::TempDir dir;
  const std::string clean = dir.file("clean.mkv"), holes = dir.file("holes.mkv");
  ASSERT_TRUE(make_beeps(clean, {}));
  ASSERT_TRUE(make_beeps(holes, {"-bsf:a", "noise=drop='between(mod(n\\,43)\\,20\\,22)*lt(n\\,430)'"}));
  const SourceTimeline source = read_source_timeline(clean);
  ASSERT_TRUE(source.opened);
  ASSERT_EQ(source.beeps.size(), 9u) << seconds(source.beeps);
  expect_beeps_in_step(convert_sound(dir, holes), source.beeps);
}

}  // namespace
