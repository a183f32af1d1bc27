// Recordings whose sound times are damaged: a packet stamped wrong, a
// recording that skips or repeats, packets lost here and there. The sound
// follows its own times the way the pictures do: a real jump or hole
// becomes silence, sound stamped over what came before is dropped, a single
// wrong stamp moves nothing and loses nothing, and small holes do not add
// up. Beeps are timed against the undamaged file read with FFmpeg.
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

// A time stamped on an audio packet in a file's bytes: where its field
// lies, and the time in the container's ticks.
struct Stamp {
  size_t at;
  int64_t time;
};

// The audio PES headers of an MPEG-TS (their time fields).
std::vector<Stamp> audio_pes_stamps(const std::string& ts) {
  std::vector<Stamp> stamps;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const auto* packet = reinterpret_cast<const uint8_t*>(ts.data() + at);
    const int control = (packet[3] >> 4) & 3;
    if (packet[0] != 0x47 || !(packet[1] & 0x40) || !(control & 1)) continue;
    const size_t payload = 4 + ((control & 2) ? 1 + packet[4] : 0);
    if (payload + 19 > 188) continue;
    const uint8_t* pes = packet + payload;
    const bool audio = pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[3] & 0xE0) == 0xC0;
    if (!audio || !(pes[7] & 0x80)) continue;
    stamps.push_back({at + payload + 9, pes_time(pes + 9)});
  }
  return stamps;
}

// Moves a PES header's presentation time, and its decoding time if it has one.
void shift_pes_stamp(std::string& ts, const Stamp& stamp, int64_t shift) {
  auto* times = reinterpret_cast<uint8_t*>(&ts[stamp.at]);
  const bool has_dts = (times[-2] & 0x40) != 0;
  set_pes_time(times, stamp.time + shift);
  if (has_dts) set_pes_time(times + 5, pes_time(times + 5) + shift);
}

uint32_t big_endian(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// The AAC frame tags of an FLV: each one's time (ms) lies in 3 bytes and
// an extension byte above them, 4 bytes into its header.
std::vector<Stamp> audio_flv_stamps(const std::string& flv) {
  constexpr size_t kTagHeader = 11;
  constexpr int kAudioTag = 8, kRawAac = 1;
  std::vector<Stamp> stamps;
  if (flv.size() < 9) return stamps;
  // Every tag follows the size of the one before (4 bytes).
  for (size_t at = big_endian(flv, 5, 4) + 4; at + kTagHeader + 2 <= flv.size();) {
    const size_t size = big_endian(flv, at + 1, 3);
    const int64_t time = big_endian(flv, at + 4, 3) | big_endian(flv, at + 7, 1) << 24;
    if ((flv[at] & 0x1F) == kAudioTag && flv[at + kTagHeader + 1] == kRawAac) stamps.push_back({at + 4, time});
    at += kTagHeader + size + 4;
  }
  return stamps;
}

void shift_flv_stamp(std::string& flv, const Stamp& stamp, int64_t shift) {
  const auto time = static_cast<uint32_t>(stamp.time + shift);
  flv[stamp.at] = static_cast<char>(time >> 16);
  flv[stamp.at + 1] = static_cast<char>(time >> 8);
  flv[stamp.at + 2] = static_cast<char>(time);
  flv[stamp.at + 3] = static_cast<char>(time >> 24);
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
  // The audio packet at 4.3 s restamped; the times go on as before after
  // it, or keep the new ones. An MPEG-TS packet (PES) holds several AAC
  // frames, an FLV tag one. An MPEG-TS clock going back from then on has
  // started over: it is closed up, and the file plays through as FFmpeg
  // plays it. FLV times going back from then on overlap the sound before.
  struct Container {
    const char* format;
    int clock;  // times per second
    std::vector<Stamp> (*audio_stamps)(const std::string& bytes);
    void (*shift_stamp)(std::string& bytes, const Stamp& stamp, int64_t shift);
    bool closes_up_restarts;  // times going back and staying so: the beeps stay in place
  };
  const Container containers[] = {
      {"mpegts", kTsClock, audio_pes_stamps, shift_pes_stamp, true},
      {"flv", 1000, audio_flv_stamps, shift_flv_stamp, false},
  };
  struct Case {
    const char* name;
    double shift;       // s
    bool from_then_on;  // every packet after it too: the recording skips
  };
  const Case cases[] = {
      {"one packet 3 s late", 3.0, false},
      {"one packet 0.5 s early", -0.5, false},
      {"one packet an hour late", 3600.0, false},
      {"a skip of 2 s", 2.0, true},
      {"a repeat of 0.5 s", -0.5, true},
  };
  constexpr double kRestampedAt = 4.3;
  kestrova_test::TempDir dir;
  for (const Container& container : containers) {
    SCOPED_TRACE(container.format);
    const std::string clean = dir.file(std::string("clean.") + container.format);
    ASSERT_TRUE(make_beeps(clean, {"-f", container.format}));
    const SourceTimeline source = read_source_timeline(clean);
    ASSERT_TRUE(source.opened);
    ASSERT_EQ(source.beeps.size(), 9u) << seconds(source.beeps);
    const std::string original = read_bytes(clean);
    const std::vector<Stamp> stamps = container.audio_stamps(original);
    ASSERT_GT(stamps.size(), 10u);
    size_t first = 0;
    while (first + 1 < stamps.size() && stamps[first].time - stamps[0].time < kRestampedAt * container.clock) ++first;
    ASSERT_LT(first + 1, stamps.size());
    const double packet_length = static_cast<double>(stamps[first + 1].time - stamps[first].time) / container.clock;

    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string damaged = original;
      for (size_t i = first; i < (c.from_then_on ? stamps.size() : first + 1); ++i)
        container.shift_stamp(damaged, stamps[i], static_cast<int64_t>(c.shift * container.clock));
      const std::string path = dir.file(std::string("damaged.") + container.format);
      std::ofstream(path, std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));

      // Sound moved back overlaps what was before it: what lands before
      // 4.3 s is dropped, unless the step is closed up.
      const bool closed_up = container.closes_up_restarts && c.from_then_on && c.shift < 0;
      std::vector<double> expected;
      for (double beep : source.beeps) {
        const bool moved = c.from_then_on && !closed_up && beep >= kRestampedAt;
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
