// Recordings whose sound times are damaged: a packet, an Ogg page or a
// Matroska cluster stamped wrong, a recording that skips or repeats (also
// just before its end), packets lost here and there. The sound follows its
// own times the way the pictures do: a real jump or hole becomes silence,
// sound stamped over what came before is dropped, a stretch stamped wrong
// moves nothing, loses nothing and makes nothing longer, and small holes do
// not add up. Beeps are timed against the undamaged file read with FFmpeg.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_harness.h"
#include "damaged_stamps.h"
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

// Converts the first 10 s of `path` as sound only, or the whole file as
// probed (its length in `probed`, s).
OutputMedia convert_sound(const kestrova_test::TempDir& dir, const std::string& path, bool whole = false,
                          double* probed = nullptr) {
  SourceItem item = make_item(path, 0, kSoundLengthUs);
  if (whole) item.end_time = item.media_info.duration;
  if (probed) *probed = static_cast<double>(item.media_info.duration) / 1e6;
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

// The output lasts the item (`length` s) and its beeps lie where `expected`
// says (s), within what lips tolerate.
void expect_beeps_in_step(const OutputMedia& media, const std::vector<double>& expected,
                          double length = kSoundLengthUs / 1e6) {
  ASSERT_TRUE(media.opened);
  ASSERT_GT(media.channels, 0);
  EXPECT_NEAR(static_cast<double>(media.sample_frames()) / kOutputRate, length, 0.04);
  std::vector<double> ours;
  for (double onset : beep_onsets(media.samples.data(), media.sample_frames(), media.channels, kOutputRate))
    if (onset < length - 0.05) ours.push_back(onset);
  ASSERT_EQ(ours.size(), expected.size()) << "beeps at " << seconds(ours) << "; expected at " << seconds(expected);
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_NEAR(ours[i], expected[i], kLipSync) << "beep " << i << "; all at " << seconds(ours);
}

TEST(SoundTimes, AWrongStampMovesNothingAndARealJumpIsKeptAsSilenceOrOverlapDropped) {
  // The audio packet from 4.3 s on restamped; the times go on as before after
  // it, or keep the new ones. What one stamp covers differs: an MPEG-TS
  // packet (PES) holds several AAC frames, an FLV tag one, an Ogg page about
  // a second (its granule places the next page), a Matroska cluster here
  // two. A clock going back from then on in MPEG-TS or Ogg has started
  // over: it is closed up, and the file plays through as FFmpeg plays it.
  // Times going back from then on in FLV or Matroska overlap the sound
  // before.
  struct Container {
    const char* name;
    std::vector<std::string> output_args;
    int clock;  // times per second
    std::vector<Stamp> (*audio_stamps)(const std::string& bytes);
    void (*shift_stamp)(std::string& bytes, const Stamp& stamp, int64_t shift);
    bool closes_up_restarts;  // times going back and staying so: the beeps stay in place
    bool stamp_ends_sound;    // a stamp places the sound after it (an Ogg granule)
    // Only one page stamped wrong: pages of whole seconds end at the beeps,
    // which leaves a skip's or a repeat's beeps on either side of their page.
    bool single_packets_only = false;
  };
  // Ogg pages of 0.7 s begin clear of the beeps. Pages of 2 s (other
  // encoders' pages of sound at a low rate last several seconds) outlast
  // the time a stream's return is looked for after a step.
  const std::vector<std::string> ogg_pages = {"-page_duration", "700000", "-f", "ogg"};
  std::vector<std::string> vorbis = {"-c:a", "libvorbis"}, opus = {"-c:a", "libopus"};
  const std::vector<std::string> vorbis_long_pages = {"-c:a", "libvorbis", "-page_duration", "2000000", "-f", "ogg"};
  vorbis.insert(vorbis.end(), ogg_pages.begin(), ogg_pages.end());
  opus.insert(opus.end(), ogg_pages.begin(), ogg_pages.end());
  const Container containers[] = {
      {"mpegts", {"-f", "mpegts"}, kTsClock, audio_pes_stamps, shift_pes_stamp, true, false},
      {"flv", {"-f", "flv"}, 1000, audio_flv_stamps, shift_flv_stamp, false, false},
      {"ogg", vorbis, 44100, ogg_page_stamps, shift_ogg_stamp, true, true},
      {"opus", opus, 48000, ogg_page_stamps, shift_ogg_stamp, true, true},
      {"ogg2s", vorbis_long_pages, 44100, ogg_page_stamps, shift_ogg_stamp, true, true, true},
      {"mkv", {"-cluster_time_limit", "2000", "-f", "matroska"}, 1000, matroska_cluster_stamps, shift_cluster_stamp,
       false, false},
  };
  struct Case {
    const char* name;
    double shift;       // s
    bool from_then_on;  // every packet after it too: the recording skips
  };
  const Case cases[] = {
      {"one packet 3 s late", 3.0, false},
      {"one packet 60 s late", 60.0, false},
      {"one packet 0.5 s early", -0.5, false},
      {"one packet an hour late", 3600.0, false},
      {"a skip of 2 s", 2.0, true},
      {"a repeat of 0.5 s", -0.5, true},
  };
  constexpr double kRestampedAt = 4.3;
  kestrova_test::TempDir dir;
  for (const Container& container : containers) {
    SCOPED_TRACE(container.name);
    const std::string clean = dir.file(std::string("clean.") + container.name);
    ASSERT_TRUE(make_beeps(clean, container.output_args));
    const SourceTimeline source = read_source_timeline(clean);
    ASSERT_TRUE(source.opened);
    ASSERT_EQ(source.beeps.size(), 9u) << seconds(source.beeps);
    const std::string original = read_bytes(clean);
    const std::vector<Stamp> stamps = container.audio_stamps(original);
    ASSERT_GT(stamps.size(), 4u);
    size_t first = 0;
    while (first + 1 < stamps.size() && stamps[first].time - stamps[0].time < kRestampedAt * container.clock) ++first;
    ASSERT_LT(first + 1, stamps.size());
    ASSERT_GT(first, 0u);
    const double packet_length = static_cast<double>(stamps[first + 1].time - stamps[first].time) / container.clock;
    // Where the sound the stamp places begins.
    const Stamp& sound_start = container.stamp_ends_sound ? stamps[first - 1] : stamps[first];
    const double restamped_at = static_cast<double>(sound_start.time - stamps[0].time) / container.clock;

    for (const Case& c : cases) {
      if (c.from_then_on && container.single_packets_only) continue;
      SCOPED_TRACE(c.name);
      std::string damaged = original;
      for (size_t i = first; i < (c.from_then_on ? stamps.size() : first + 1); ++i)
        container.shift_stamp(damaged, stamps[i], static_cast<int64_t>(c.shift * container.clock));
      const std::string path = dir.file(std::string("damaged.") + container.name);
      write_bytes(path, damaged);

      // Sound moved back overlaps what was before it: what lands before
      // the restamped sound is dropped, unless the step is closed up.
      const bool closed_up = container.closes_up_restarts && c.from_then_on && c.shift < 0;
      std::vector<double> expected;
      for (double beep : source.beeps) {
        const bool moved = c.from_then_on && !closed_up && beep >= restamped_at;
        const double at = beep + (moved ? c.shift : 0);
        if ((!moved || at >= restamped_at) && at < kSoundLengthUs / 1e6 - 0.05) expected.push_back(at);
      }
      // A wrong stamp neither makes the whole file longer nor costs more
      // than the packet's own sound.
      const OutputMedia media = convert_sound(dir, path, !c.from_then_on);
      expect_beeps_in_step(media, expected);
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

TEST(SoundTimes, ARealGapInTheLastHalfSecondIsSilenceAndTheItemEnds) {
  // The times leap 2.5 s forward 0.4 s before the end, too little sound
  // after the leap for it to go on from there: at the stream's end, the
  // file's own times decide. The whole file converts, the gap is silence.
  struct Container {
    const char* name;
    int clock;
    std::vector<Stamp> (*audio_stamps)(const std::string& bytes);
    void (*shift_stamp)(std::string& bytes, const Stamp& stamp, int64_t shift);
  };
  const Container containers[] = {
      {"mpegts", kTsClock, audio_pes_stamps, shift_pes_stamp},
      {"flv", 1000, audio_flv_stamps, shift_flv_stamp},
  };
  constexpr double kLeap = 2.5, kSoundAfter = 0.4;
  kestrova_test::TempDir dir;
  for (const Container& container : containers) {
    SCOPED_TRACE(container.name);
    const std::string clean = dir.file(std::string("clean.") + container.name);
    ASSERT_TRUE(make_beeps(clean, {"-f", container.name}));
    const SourceTimeline source = read_source_timeline(clean);
    ASSERT_TRUE(source.opened);
    std::string damaged = read_bytes(clean);
    const std::vector<Stamp> stamps = container.audio_stamps(damaged);
    ASSERT_GT(stamps.size(), 4u);
    const auto leap_from = static_cast<int64_t>((kSoundLengthUs / 1e6 - kSoundAfter) * container.clock);
    for (const Stamp& stamp : stamps)
      if (stamp.time - stamps[0].time >= leap_from)
        container.shift_stamp(damaged, stamp, static_cast<int64_t>(kLeap * container.clock));
    const std::string path = dir.file(std::string("gap_at_end.") + container.name);
    write_bytes(path, damaged);

    double probed = 0;
    const OutputMedia media = convert_sound(dir, path, true, &probed);
    ASSERT_GE(probed, kSoundLengthUs / 1e6 - 0.05);
    expect_beeps_in_step(media, source.beeps, probed);
    // Silence from the leap to the end of the file or of its sound.
    const double gap = std::min(kLeap, probed - (kSoundLengthUs / 1e6 - kSoundAfter));
    EXPECT_NEAR(longest_silence(media), gap, 0.1);
  }
}

}  // namespace
