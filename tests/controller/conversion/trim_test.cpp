// Trims of every container FFmpeg reads: each output frame shows the
// source's latest picture at or before its time, and each beep keeps its
// offset against the source, whether the container is sought by time or by
// byte position, as a first or a later item, and as a picture sequence's
// background sound. The source is read with FFmpeg from its start.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_harness.h"
#include "damaged_stamps.h"
#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "source_timeline.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using kestrova_test::kOutputRate;
using kestrova_test::media::frame_index_from_bgra;
using kestrova_test::media::media_path;

constexpr int64_t kFramePeriodUs = 40000;  // make_params' default 25 fps
constexpr double kSyncTolerance = 0.001;   // s
// A beep this close to an item's end may be cut by it and is not timed.
constexpr double kCutBeep = 0.05;
constexpr double kBeepLength = 0.04;  // the sources' beeps

// One item of the output: the source span it holds.
struct Span {
  int64_t start_us, end_us;
  int64_t length() const { return end_us - start_us; }
};

int64_t total_length(const std::vector<Span>& spans) {
  int64_t total = 0;
  for (const Span& span : spans) total += span.length();
  return total;
}

std::string list(const std::vector<double>& values) {
  std::ostringstream text;
  for (double v : values) text << v << " ";
  return text.str();
}

// Picture numbers as runs: "87 88 90x4 ..." (90 four times).
std::string runs(const std::vector<int>& numbers) {
  std::ostringstream text;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j < numbers.size() && numbers[j] == numbers[i]) ++j;
    text << numbers[i];
    if (j - i > 1) text << "x" << j - i;
    text << " ";
    i = j;
  }
  return text.str();
}

// The source picture each output frame should show, item after item.
std::vector<int> expected_pictures(const SourceTimeline& source, const std::vector<Span>& spans, size_t frames) {
  std::vector<int> numbers;
  for (size_t n = 0; n < frames; ++n) {
    int64_t at = static_cast<int64_t>(n) * kFramePeriodUs;
    size_t item = 0;
    while (item + 1 < spans.size() && at >= spans[item].length()) at -= spans[item++].length();
    numbers.push_back(picture_at(source, spans[item].start_us + at));
  }
  return numbers;
}

// Where the source's beeps belong in the output (s), item after item: the
// ones the detector times there, after 0.3 s without any part of a beep
// (also one cut by an item's start or end), and not cut by their item's end.
std::vector<double> expected_beeps(const SourceTimeline& source, const std::vector<Span>& spans) {
  struct Loud {
    double from, to;  // in the output
    bool timed;       // its onset is the beep's own and its item keeps enough of it
  };
  std::vector<Loud> loud;
  double offset = 0;
  for (const Span& span : spans) {
    const double start = static_cast<double>(span.start_us) / 1e6, end = static_cast<double>(span.end_us) / 1e6;
    for (double beep : source.beeps) {
      if (beep + kBeepLength <= start || beep >= end) continue;
      loud.push_back({offset + std::max(beep, start) - start, offset + std::min(beep + kBeepLength, end) - start,
                      beep >= start && beep < end - kCutBeep});
    }
    offset += end - start;
  }
  std::vector<double> onsets;
  double quiet_from = 0;  // the output's start: a beep right there is not timed
  for (const Loud& l : loud) {
    if (l.timed && l.from - quiet_from >= 0.3) onsets.push_back(l.from);
    quiet_from = l.to;
  }
  return onsets;
}

std::vector<double> output_beeps(const OutputMedia& media, double length) {
  std::vector<double> onsets;
  for (double onset : beep_onsets(media.samples.data(), media.sample_frames(), media.channels, kOutputRate))
    if (onset < length - kCutBeep) onsets.push_back(onset);
  return onsets;
}

void expect_beeps_at(const std::vector<double>& ours, const std::vector<double>& expected,
                     double tolerance = kSyncTolerance) {
  ASSERT_EQ(ours.size(), expected.size()) << "beeps at " << list(ours) << "; expected at " << list(expected);
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_NEAR(ours[i], expected[i], tolerance) << "beep " << i << "; all at " << list(ours);
}

// Converts the spans of `path` as one item list and checks every output
// frame's picture, the sound's length and the beeps against the source
// (its sound alone when `sound_only`).
void convert_and_check(KestrovaConverter* converter, const kestrova_test::TempDir& dir, const std::string& path,
                       const SourceTimeline& source, const std::vector<Span>& spans, bool sound_only = false,
                       double beep_tolerance = kSyncTolerance) {
  const bool pictures = !source.pictures.empty() && !sound_only;
  std::vector<SourceItem> items;
  for (const Span& span : spans) items.push_back(make_item(path, span.start_us, span.end_us));
  const std::string out = dir.file("trim.nut");
  CodecParameter params = make_params(out, pictures ? 96 : 0, pictures ? 48 : 0);
  params.disable_video = pictures ? 0 : 1;
  const size_t log_start = kestrova_test::log_size();
  ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0, 0,
                                        0, 0),
            0)
      << kestrova_test::log_since(log_start);
  ASSERT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK) << kestrova_test::log_since(log_start);

  const OutputMedia media = read_output(out);
  ASSERT_TRUE(media.opened);
  const int64_t total_us = total_length(spans);
  if (pictures) {
    EXPECT_NEAR(static_cast<double>(media.pictures.size()), static_cast<double>(total_us) / kFramePeriodUs, 1.0);
    std::vector<int> ours;
    for (const std::vector<uint8_t>& picture : media.pictures)
      ours.push_back(frame_index_from_bgra(picture.data(), media.width, media.height, media.width * 4));
    EXPECT_EQ(runs(ours), runs(expected_pictures(source, spans, ours.size())));
  } else {
    EXPECT_TRUE(media.pictures.empty());
  }
  ASSERT_EQ(media.channels, 2);
  // The sound lasts the items (to a frame where there are pictures).
  EXPECT_NEAR(static_cast<double>(media.sample_frames()), static_cast<double>(total_us) * kOutputRate / 1e6,
              kOutputRate * kFramePeriodUs / 1e6);
  expect_beeps_at(output_beeps(media, static_cast<double>(total_us) / 1e6), expected_beeps(source, spans),
                  beep_tolerance);
}

// One container at a time, so that the containers' conversions run side by
// side and each stays well within a test's time limit.
class EveryContainer : public testing::TestWithParam<const char*> {};

TEST_P(EveryContainer, GivesThePicturesAndSoundOfTheAskedSpan) {
  struct Trim {
    const char* name;
    Span span;
    bool second_item;  // after 0.8 s of the same file
  };
  const Trim trims[] = {
      {"from the start", {0, 1400000}, false},
      {"on a picture time", {1200000, 2600000}, false},
      {"between pictures", {2513000, 3800000}, false},
      {"just before a key picture", {3520000, 5000000}, false},
      {"late in the file", {6200000, 7560000}, false},
      {"between pictures, as a second item", {2513000, 3800000}, true},
      // Its beep 10 ms in is timed after the quiet end of the first item.
      {"just before a beep, as a second item", {2990000, 4200000}, true},
  };
  const std::string file = GetParam();
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const std::string path = media_path(file);
  const SourceTimeline source = read_source_timeline(path);
  ASSERT_TRUE(source.opened) << file;
  for (const SourcePicture& picture : source.pictures) ASSERT_GE(picture.number, 0) << file;
  for (const Trim& trim : trims) {
    SCOPED_TRACE(file + " @" + std::to_string(trim.span.start_us / 1e6) + "-" + std::to_string(trim.span.end_us / 1e6) +
                 ", " + trim.name);
    std::vector<Span> spans;
    if (trim.second_item) spans.push_back({200000, 1000000});
    spans.push_back(trim.span);
    convert_and_check(converter, dir, path, source, spans);
  }
  Kestrova_DestoryObj(converter);
}

// 8 s, numbered pictures at 25 fps with a key picture every 1.8 s, a beep at
// each whole second (make_media.sh, trim_source).
INSTANTIATE_TEST_SUITE_P(Trims, EveryContainer,
                         testing::Values("numbered_beeps.mp4", "numbered_beeps.mkv", "numbered_beeps.webm",
                                         "numbered_beeps.ogv", "numbered_beeps.ts", "numbered_mute.ts", "beeps.ogg",
                                         "beeps.opus", "beeps.ts", "beeps.aac", "beeps.mp3", "beeps.wav",
                                         "beeps.flac", "numbered_vorbis.mkv", "numbered_vorbis.webm"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(Trims, FilesAsPeopleHaveThemGiveTheAskedSpanOrSayWhereTheyEnd) {
  // make_media.sh, real_file: 8 s of beeps under a cover picture, and of
  // numbered pictures with beeps: written to a pipe (no length), cut in
  // half (the header still says 8 s), with B pictures in AVI and MPEG-PS,
  // with 4 s of pictures only; 4 s whose times jump 100 s after 2.5 s
  // (Matroska keeps the jump as time, MPEG-TS closes it up).
  struct Case {
    const char* file;
    Span span;
    bool second_item;  // after 0.8 s of the same file
    bool sound_only;
    bool past_end;  // fails: nothing of the file lies there
  };
  const Case cases[] = {
      {"cover.mp3", {3200000, 5200000}, false, false, false},
      {"cover.mp3", {3200000, 5200000}, false, true, false},
      {"cover.mp3", {2513000, 3800000}, true, false, false},
      {"cover.m4a", {3200000, 5200000}, false, false, false},
      {"cover.m4a", {3200000, 5200000}, false, true, false},
      {"cover.flac", {3200000, 5200000}, false, false, false},
      {"cover.flac", {2513000, 3800000}, true, true, false},
      {"piped.webm", {2513000, 3800000}, false, false, false},
      {"piped.webm", {6200000, 7560000}, true, false, false},
      {"piped.webm", {9000000, 10000000}, false, false, true},
      {"piped.webm", {30000000, 40000000}, false, false, true},
      {"piped.webm", {30000000, 40000000}, false, true, true},
      {"cut_half.mkv", {1200000, 2600000}, false, false, false},
      {"cut_half.mkv", {6200000, 7200000}, false, false, true},
      {"cut_half.mkv", {6200000, 7200000}, false, true, true},
      // Inside the jump: the last picture before it over silence.
      {"gap.mkv", {50000000, 53000000}, false, false, false},
      {"gap.mkv", {101000000, 104000000}, false, false, false},
      {"gap.mkv", {50000000, 53000000}, true, false, false},
      // Across the jump: the sound after it keeps its place against the pictures.
      {"gap.mkv", {1500000, 103300000}, false, false, false},
      // MPEG-TS plays through a jump: the pictures and sound after it follow at once.
      {"gap.ts", {1500000, 3800000}, true, false, false},
      {"gap.ts", {2000000, 4000000}, false, true, false},
      // Up to the last picture, which has no time of its own.
      {"bframes.avi", {6200000, 8000000}, false, false, false},
      {"bframes.mpg", {6200000, 8000000}, false, false, false},
      // After the last picture, which stays while the sound goes on.
      {"short_pictures.mkv", {5200000, 6800000}, false, false, false},
      {"short_pictures.mkv", {3500000, 6800000}, true, false, false},
  };
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " @" + std::to_string(c.span.start_us / 1e6) + "-" +
                 std::to_string(c.span.end_us / 1e6) + (c.second_item ? ", as a second item" : "") +
                 (c.sound_only ? ", sound only" : ""));
    const std::string path = media_path(c.file);
    const SourceTimeline source = read_source_timeline(path);
    ASSERT_TRUE(source.opened);
    ASSERT_FALSE(source.pictures.empty());
    std::vector<Span> spans;
    if (c.second_item) spans.push_back({200000, 1000000});
    spans.push_back(c.span);
    if (!c.past_end) {
      convert_and_check(converter, dir, path, source, spans, c.sound_only);
      continue;
    }
    SourceItem item = make_item(path, c.span.start_us, c.span.end_us);
    CodecParameter params = make_params(dir.file("past.nut"), 96, 48);
    params.disable_video = c.sound_only ? 1 : 0;
    const size_t log_start = kestrova_test::log_size();
    EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), KESTROVA_ERR_DECODER);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_ERR_DECODER);
    const std::string log = kestrova_test::log_since(log_start);
    EXPECT_NE(log.find("Decoder of item 1 ended at 0.00 s of"), std::string::npos) << log;
    EXPECT_NE(log.find(": the file ends before " + std::to_string(c.span.start_us / 1000000) + "."), std::string::npos)
        << log;
  }
  Kestrova_DestoryObj(converter);
}

TEST(Trims, RecordingsWhoseClockRestartsOrLeapsPlayThrough) {
  // make_media.sh: two recordings of 10 s joined as they are, each starting
  // its times again (pictures 0-249, then 250-499), in MPEG-TS and MPEG-PS;
  // 10 s of MPEG-TS whose times leap 20 hours after 5 s; both in MPEG-TS
  // padded to 5 MB a recording.
  // Read through, the sound of a file's second recording follows the first
  // one's last sample; on its own times, as after a seek into it, it lies
  // up to the seam between the two later (the AAC encoder's padding of the
  // first one's last frame and its first frame of the second, 1024 samples
  // each at most). leap.ts is one recording.
  constexpr double kSeam = 2 * 1024 / 44100.0 + 0.001;
  struct Case {
    const char* file;
    int64_t length_us;  // of the file played through
    std::vector<Span> trims;
    double beep_tolerance;
  };
  const Case cases[] = {
      {"joined.ts",
       20000000,
       {{6000000, 7000000}, {9500000, 10500000}, {12000000, 13000000}, {18500000, 19800000}},
       kSeam},
      {"joined.mpg", 20000000, {{6000000, 7000000}, {9500000, 10500000}, {14500000, 15800000}}, kSeam},
      {"leap.ts",
       10000000,
       {{3000000, 4000000}, {4000000, 8000000}, {6000000, 7000000}, {8000000, 9500000}},
       kSyncTolerance},
      // Padded to 4 Mbit/s: too large to be read through for signs of a
      // jump, so they are found by looking at positions along the file.
      {"joined_padded.ts", 20000000, {{9500000, 10500000}, {14500000, 15800000}}, kSeam},
      {"leap_padded.ts", 10000000, {{4000000, 8000000}, {8000000, 9500000}}, kSeam},
  };
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = media_path(c.file);
    const SourceTimeline source = read_source_timeline(path);
    ASSERT_TRUE(source.opened);
    // The reference itself: every picture once, in order, a frame apart.
    const int pictures = static_cast<int>(c.length_us / kFramePeriodUs);
    ASSERT_EQ(source.pictures.size(), static_cast<size_t>(pictures));
    for (int n = 0; n < pictures; ++n) {
      ASSERT_EQ(source.pictures[n].number, n);
      ASSERT_NEAR(static_cast<double>(source.pictures[n].time_us), n * static_cast<double>(kFramePeriodUs), 30000.0);
    }
    // The whole file is as long as it plays, not the first recording's
    // span nor the span up to the leap's far end.
    const SourceItem whole = make_item(path, 0, 0);
    EXPECT_NEAR(static_cast<double>(whole.media_info.duration), static_cast<double>(c.length_us), 100000.0);
    for (const Span& trim : c.trims) {
      SCOPED_TRACE(std::to_string(trim.start_us / 1e6) + "-" + std::to_string(trim.end_us / 1e6));
      convert_and_check(converter, dir, path, source, {trim}, false, c.beep_tolerance);
    }
    SCOPED_TRACE("the whole file");
    convert_and_check(converter, dir, path, source, {{0, whole.media_info.duration}}, false, c.beep_tolerance);
  }
  Kestrova_DestoryObj(converter);
}

TEST(Trims, AClusterStampedWrongMovesNeitherPicturesNorSound) {
  // numbered_beeps.mkv's cluster of 3.5-5.3 s (a key picture every 1.8 s
  // starts one) stamped later, after which the times go on as before: its
  // pictures and sound belong where the stream was going. A time beyond
  // what the arithmetic holds counts as unknown: they follow the ones
  // before at the stream's rate.
  struct Case {
    const char* name;
    int64_t cluster_ms;  // the cluster's new time; 0: 60 s later
  };
  const Case cases[] = {
      {"60 s later", 0},
      {"at 2^42 ms", INT64_C(1) << 42},
      {"at 2^45 ms", INT64_C(1) << 45},
      {"at 2^50 ms", INT64_C(1) << 50},
  };
  constexpr size_t kDamaged = 2;  // the third cluster
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const std::string clean = media_path("numbered_beeps.mkv");
  const SourceTimeline source = read_source_timeline(clean);
  ASSERT_TRUE(source.opened);
  const std::string original = read_bytes(clean);
  const std::vector<Stamp> clusters = matroska_cluster_stamps(original);
  ASSERT_GT(clusters.size(), kDamaged + 1);
  ASSERT_NEAR(static_cast<double>(clusters[kDamaged].time), 3500.0, 100.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = original;
    const Stamp& cluster = clusters[kDamaged];
    shift_cluster_stamp(damaged, cluster, c.cluster_ms == 0 ? 60000 : c.cluster_ms - cluster.time);
    const std::string path = dir.file("damaged.mkv");
    write_bytes(path, damaged);
    convert_and_check(converter, dir, path, source, {{0, 8000000}});
  }
  Kestrova_DestoryObj(converter);
}

TEST(Trims, SoundWhoseTimesLeapAloneFollowsThePictures) {
  // numbered_beeps.ts's audio packets from 4.3 s on stamped 3 s later, its
  // pictures as they were: the pictures going on along the clock show the
  // sound's leap a glitch, and the sound plays on in place as FFmpeg plays it.
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const std::string clean = media_path("numbered_beeps.ts");
  const SourceTimeline source = read_source_timeline(clean);
  ASSERT_TRUE(source.opened);
  std::string damaged = read_bytes(clean);
  const std::vector<Stamp> stamps = audio_pes_stamps(damaged);
  ASSERT_GT(stamps.size(), 4u);
  constexpr int kClock = 90000;
  for (const Stamp& stamp : stamps)
    if (stamp.time - stamps[0].time >= 43 * kClock / 10) shift_pes_stamp(damaged, stamp, 3 * kClock);
  const std::string path = dir.file("leaping_sound.ts");
  write_bytes(path, damaged);
  convert_and_check(converter, dir, path, source, {{0, 8000000}});
  Kestrova_DestoryObj(converter);
}

// The zarnu processes started in its scope read at most `bytes` of an input
// whose clock may restart before playing it.
class JumpMapBound {
 public:
  explicit JumpMapBound(int64_t bytes) { setenv(kVariable, std::to_string(bytes).c_str(), 1); }
  ~JumpMapBound() { unsetenv(kVariable); }
  JumpMapBound(const JumpMapBound&) = delete;
  JumpMapBound& operator=(const JumpMapBound&) = delete;

 private:
  static constexpr const char* kVariable = "KESTROVA_JUMP_MAP_BYTES";
};

// The numbered pictures and beeps played through: picture n n frames after
// the first one, at `first_us`, and the beep that belongs with every 25th.
SourceTimeline played_through(int64_t length_us, int64_t first_us) {
  SourceTimeline timeline;
  timeline.opened = true;
  for (int n = 0; n < length_us / kFramePeriodUs; ++n) timeline.pictures.push_back({first_us + n * kFramePeriodUs, n});
  for (int second = 1; second < length_us / 1000000; ++second)
    timeline.beeps.push_back(second + static_cast<double>(first_us) / 1e6);
  return timeline;
}

TEST(Trims, JoinedRecordingsPlayThroughPastThePartReadBeforehand) {
  // make_media.sh (joined_case): 20 s of the numbered pictures and beeps
  // as recordings joined with their clocks apart, 10 s whose clock leaps
  // before the sound's first packet, and Ogg sound whose clock leaps. Whole, a file is read for the
  // jumps before it plays; past a bound of 64 KiB (each file is larger)
  // they are closed up as the file is read: the length is estimated from
  // the part read (the files' rates are not even enough for more than its
  // order), and a trim lands where the file plays through. The first
  // picture's place, before any jump, comes from FFmpeg's own read.
  constexpr double kInStep = 0.040;  // s: the sound against the pictures, across every join
  constexpr int64_t kSmallBound = 64 * 1024;
  struct Case {
    const char* file;
    int64_t length_us;
    Span trim;  // in a later recording, or across the join
    bool pictures = true;
  };
  const Case cases[] = {
      {"join_leap.ts", 20000000, {12000000, 13500000}},  // recordings of one size, 40 minutes apart
      {"join_leap.mpg", 20000000, {12000000, 13500000}},
      {"join_step.ts", 20000000, {9500000, 11000000}},  // 12 s forward
      {"join_back.ts", 20000000, {9500000, 11000000}},  // 1.5 s back
      {"join_restarts.ts", 20000000, {14500000, 16000000}},
      {"sound_after_leap.ts", 10000000, {100000, 1500000}},
      {"sound_leap.ogg", 20000000, {9500000, 12500000}, false},
  };
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = media_path(c.file);
    const SourceItem whole = make_item(path, 0, 0);
    EXPECT_NEAR(static_cast<double>(whole.media_info.duration), static_cast<double>(c.length_us), 100000.0);
    const JumpMapBound bound(kSmallBound);
    const SourceItem estimated = make_item(path, 0, 0);
    EXPECT_NEAR(static_cast<double>(estimated.media_info.duration), static_cast<double>(c.length_us),
                0.5 * static_cast<double>(c.length_us));
    const SourceTimeline source = read_source_timeline(path);
    ASSERT_EQ(source.pictures.empty(), !c.pictures);
    const int64_t first_us = c.pictures ? source.pictures[0].time_us : 0;
    EXPECT_TRUE(!c.pictures || source.pictures[0].number == 0);
    convert_and_check(converter, dir, path, played_through(c.length_us, first_us), {c.trim}, !c.pictures, kInStep);
  }
  Kestrova_DestoryObj(converter);
}

// The files joined as they are, one after another (like cat), into `joined`.
void join_files(const std::vector<std::string>& files, const std::string& joined) {
  std::ofstream out(joined, std::ios::binary);
  for (const std::string& file : files) out << std::ifstream(file, std::ios::binary).rdbuf();
  ASSERT_TRUE(out.flush()) << joined;
}

TEST(Trims, OggFilesJoinedPlayOneAfterAnother) {
  // make_media.sh, ogg_part: parts of one recording of numbered pictures
  // and beeps, each an Ogg file of its own, joined here as they are. Each
  // part has streams and a clock of its own (FFmpeg's reader stops at the
  // second part of a file with pictures): the joined file plays the parts
  // one after another, each as long as it is on its own.
  // An Opus part's time 0 lies its pre-skip (6.5 ms) before its first
  // sample; read through, a part's sound follows the last sample before it.
  constexpr double kOpusSeam = 2 * 312 / 48000.0 + 0.001;
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    std::vector<std::vector<Span>> conversions;  // besides the whole file
    double beep_tolerance;
  };
  const Case cases[] = {
      // At 6.58 s the middle part's last picture (30 fps) shows.
      {"Theora and Vorbis, the middle part at 30 fps, the last part's sound at 22050 Hz",
       {"chained_part0.ogv", "chained_part1.ogv", "chained_part2.ogv"},
       {{{4500000, 6200000}}, {{2900000, 7500000}}, {{6580000, 7400000}}, {{200000, 1000000}, {7200000, 9000000}}},
       kSyncTolerance},
      {"Vorbis alone", {"chained_part0.oga", "chained_part1.oga"}, {{{4500000, 6200000}}}, kSyncTolerance},
      {"Opus alone", {"chained_part0.opus", "chained_part1.opus"}, {{{4500000, 6200000}}}, kOpusSeam},
  };
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the parts hold, one after another.
    SourceTimeline source;
    std::vector<std::string> files;
    int64_t offset = 0;
    for (const std::string& part : c.parts) {
      files.push_back(media_path(part));
      const SourceTimeline own = read_source_timeline(files.back());
      ASSERT_TRUE(own.opened) << part;
      for (SourcePicture picture : own.pictures) {
        picture.time_us += offset;
        source.pictures.push_back(picture);
      }
      for (double beep : own.beeps) source.beeps.push_back(beep + static_cast<double>(offset) / 1e6);
      const int64_t length = make_item(files.back(), 0, 0).media_info.duration;
      ASSERT_GT(length, 0) << part;
      offset += length;
    }
    const std::string extension = files.front().substr(files.front().rfind('.'));
    const std::string path = dir.file("joined" + std::to_string(&c - cases) + extension);
    join_files(files, path);
    const SourceItem whole = make_item(path, 0, 0);
    EXPECT_NEAR(static_cast<double>(whole.media_info.duration), static_cast<double>(offset), 1000.0);
    const bool sound_only = source.pictures.empty();
    for (const std::vector<Span>& spans : c.conversions) {
      SCOPED_TRACE(std::to_string(spans.back().start_us / 1e6) + "-" + std::to_string(spans.back().end_us / 1e6) +
                   (spans.size() > 1 ? ", as a second item" : ""));
      convert_and_check(converter, dir, path, source, spans, sound_only, c.beep_tolerance);
    }
    SCOPED_TRACE("the whole file");
    convert_and_check(converter, dir, path, source, {{0, whole.media_info.duration}}, sound_only, c.beep_tolerance);
  }
  Kestrova_DestoryObj(converter);
}

// Trims of `file`, each as a first item, checked against the source.
void check_trims(const std::string& file, const std::vector<Span>& trims) {
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const std::string path = media_path(file);
  const SourceTimeline source = read_source_timeline(path);
  ASSERT_TRUE(source.opened) << file;
  for (const Span& trim : trims) {
    SCOPED_TRACE(file + " @" + std::to_string(trim.start_us / 1e6) + "-" + std::to_string(trim.end_us / 1e6));
    convert_and_check(converter, dir, path, source, {trim});
  }
  Kestrova_DestoryObj(converter);
}

TEST(Trims, AStreamWhoseRateDropsHalfwayIsTrimmedExactlyOnBothSides) {
  // A byte position from the mean rate lands some 35 s early in the
  // second half.
  check_trims("rate_change.ts", {{70200000, 71600000},
                                 {41300000, 42700000},
                                 {20500000, 21900000},
                                 {39000000, 41500000},
                                 {77900000, 79300000}});
}

TEST(Trims, ALengthEstimatedFromTheBitRateIsNoEnd) {
  // The files hold 12 s; FFmpeg estimates their length at under 8 s or
  // over 40 s. The probe gives the real length, and items that start past
  // the short estimate, or end past it by more than a short stream's
  // tolerance, hold what the file holds there.
  for (const char* file : {"estimated.aac", "estimated.mp3", "estimated_long.aac", "estimated_long.mp3"}) {
    const SourceItem probed = make_item(media_path(file), 0, 0);
    EXPECT_NEAR(static_cast<double>(probed.media_info.duration), 12050000.0, 60000) << file;
    check_trims(file, {{8400000, 10600000}, {2500000, 11500000}, {200000, 11900000}});
  }
}

TEST(Trims, OggSoundUnderAPictureSequenceStartsAtItsTrimEachPass) {
  kestrova_test::TempDir dir;
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", dir.file("p1.png")}));
  ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 1, 1);
  const Span span{2500000, 4500000};
  const std::string path = media_path("beeps.ogg");
  sequence.audio_item = make_item(path, span.start_us, span.end_us);
  const std::string out = dir.file("background.nut");
  CodecParameter params = make_params(out, 64, 48, 1, 5);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_EQ(Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params), 0);
  EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
  Kestrova_DestoryObj(converter);

  const OutputMedia media = read_output(out);
  ASSERT_EQ(media.channels, 2);
  // The sound starts over at its trim's start every 2 s.
  const double length = static_cast<double>(media.sample_frames()) / kOutputRate;
  const std::vector<Span> passes(static_cast<size_t>(length / 2), span);
  ASSERT_FALSE(passes.empty());
  std::vector<double> expected = expected_beeps(read_source_timeline(path), passes);
  std::vector<double> ours = output_beeps(media, static_cast<double>(passes.size()) * 2.0);
  expect_beeps_at(ours, expected);
}

}  // namespace

TEST(Trims, TheItemsOfAJoinedFileReadItThroughOnce) {
  // The map of a joined file's clock is made by the first decoder of the
  // file and kept: the other probes and the items' decoders read only what
  // they decode. Counted in bytes read by the test and the library's
  // children (zarnu, velto), against the cost of one map.
  const std::string path = media_path("joined_padded.ts");
  const double size = static_cast<double>(std::filesystem::file_size(path));
  const std::string kept = kplat::cache_folder() + "/time_lines";
  const SourceTimeline source = read_source_timeline(path);
  ASSERT_TRUE(source.opened);
  ASSERT_GE(kestrova_test::bytes_read_with_children(), 0) << "no count of bytes read here";
  auto reads_of = [&](const std::function<void()>& run) {
    const int64_t before = kestrova_test::bytes_read_with_children();
    run();
    return static_cast<double>(kestrova_test::bytes_read_with_children() - before) / size;
  };
  std::filesystem::remove_all(kept);
  const double first_probe = reads_of([&] { make_item(path, 0, 0); });
  const double map = first_probe - reads_of([&] { make_item(path, 0, 0); });
  EXPECT_GE(map, 0.9) << "a map reads the file through";

  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const std::vector<Span> trims{{2000000, 3000000}, {9500000, 10500000}, {12000000, 13000000}, {18500000, 19500000}};
  std::filesystem::remove_all(kept);
  // A second recording's sound lies up to the seam between the two later on
  // its own times (see RecordingsWhoseClockRestartsOrLeapsPlayThrough).
  constexpr double kSeam = 2 * 1024 / 44100.0 + 0.001;
  const double first = reads_of([&] { convert_and_check(converter, dir, path, source, trims, false, kSeam); });
  const double again = reads_of([&] { convert_and_check(converter, dir, path, source, trims, false, kSeam); });
  Kestrova_DestoryObj(converter);
  std::cout << "reads of the file: one map " << map << ", " << trims.size() << " trims and their probes " << first
            << " (with the map kept " << again << ")\n";
  // The trims' own reads vary a little from run to run (a seek may land
  // twice on a busy machine); a map made by each decoder, or by two at
  // once, is a whole read more.
  EXPECT_NEAR(first - again, map, 0.5) << "the map is made once for all the decoders of the file";
}
