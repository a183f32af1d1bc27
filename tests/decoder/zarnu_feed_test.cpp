// Feed runs of zarnu: pictures on the output frame grid, PCM, seeks, the
// end of the streams, and a reader that closes its rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "ffmpeg_sound.h"
#include "media_fixtures.h"
#include "ogg_granules.h"
#include "piped_process.h"
#include "test_support.h"
#include "zarnu_harness.h"

namespace {

using kestrova::shared_load;
using kestrova_test::media::ffmpeg_pcm;
using kestrova_test::media::media_path;
using kestrova_test::media::ramp_left;
using kestrova_test::media::ramp_position;
using kestrova_test::media::ramp_right;
using zarnu_test::ControlBlock;
using zarnu_test::ZarnuRun;

constexpr int kWaitMs = 10000;
constexpr int kEnded = -2;
constexpr int kProbeSize = -1000000;  // the probe's display size

struct Feed {
  std::string file;
  std::string path{};  // a file made by the test, instead of a fixture
  bool video = true;
  bool audio = true;
  int64_t start = 0;
  int sample_rate = 44100;
  int channels = 2;
  int audio_stream_index = -1;  // -1: the probe's entry 0
  bool deinterlace = false;
  int width = kProbeSize, height = kProbeSize;
};

// Probes the file like the controller does, then starts a feed run on it.
std::unique_ptr<ZarnuRun> start_feed(const Feed& f) {
  const std::string path = f.path.empty() ? media_path(f.file) : f.path;
  const auto probe = zarnu_test::probe_file(path, 0, "");
  EXPECT_EQ(probe.exit_status, 0) << f.file;
  auto run = std::make_unique<ZarnuRun>();
  run->set_input(path);
  ControlBlock& b = run->block();
  std::memcpy(&b.media_info, &probe.info, sizeof b.media_info);
  b.start_time = f.start;
  b.disable_video = f.video ? 0 : 1;
  b.disable_audio = f.audio ? 0 : 1;
  b.frame_period_num = 1;
  b.frame_period_den = 25;
  b.sample_bits = 16;
  b.sample_rate = f.sample_rate;
  b.channels = f.channels;
  b.audio_stream_index =
      f.audio_stream_index >= 0 ? f.audio_stream_index : probe.info.audio_streams[0].stream_index;
  b.deinterlace = f.deinterlace ? 1 : 0;
  if (f.video)
    run->add_video_ring(f.width != kProbeSize ? f.width : probe.info.width,
                        f.height != kProbeSize ? f.height : probe.info.height);
  if (f.audio) run->add_audio_ring();
  EXPECT_TRUE(run->start());
  return run;
}

// Frame numbers of every queue entry until the pictures end.
std::vector<int> read_all_pictures(ZarnuRun& run) {
  std::vector<int> frames;
  for (;;) {
    const int index = run.next_frame_index(kWaitMs);
    if (index == kEnded) break;
    EXPECT_NE(index, -3) << "no picture by the deadline after " << frames.size();
    if (index == -3) break;
    frames.push_back(index);
  }
  return frames;
}

std::vector<int> read_pictures(ZarnuRun& run, int count) {
  std::vector<int> frames;
  for (int i = 0; i < count; ++i) frames.push_back(run.next_frame_index(kWaitMs));
  return frames;
}

// Reads stereo ramp PCM and returns the position of its first sample frame,
// checking that every later frame follows without a gap.
int64_t read_contiguous_ramp(ZarnuRun& run, size_t frames, int rate = kestrova_test::media::kRampRate) {
  const auto s = run.read_samples(frames * 2, kWaitMs);
  EXPECT_EQ(s.size(), frames * 2);
  if (s.size() < 2) return -1;
  const int64_t first = ramp_position(s[0], s[1], rate);
  for (size_t i = 0; i < s.size() / 2; ++i) {
    if (s[2 * i] != ramp_left(first + i)) {
      ADD_FAILURE() << "gap in the PCM at frame " << i << " after position " << first;
      break;
    }
  }
  return first;
}

// Reads past the pictures before the 60 s gap, then waits until the writer
// has filled the whole queue with the picture before the gap.
void fill_picture_queue(ZarnuRun& run) {
  const auto first = read_pictures(run, 26);
  EXPECT_EQ(first.back(), 24);
  ASSERT_TRUE(kestrova_test::wait_until(
      [&] { return shared_load(run.video_ring()->queued) == kestrova::RING_QUEUE_SIZE; },
      std::chrono::milliseconds(kWaitMs)));
}

struct RateCase {
  const char* file;
  int entries;
  int (*expected)(int n);  // frame shown by output frame n
};

// The picture of vfr.mkv at `ms`: pictures 30 ms apart up to 0.6 s, then
// 70 ms apart, 50 in all.
int vfr_picture_at(int ms) { return std::min(ms < 600 ? ms / 30 : 20 + (ms - 600) / 70, 49); }

TEST(ZarnuFeed, ConvertsFrameRatesOnTheOutputGrid) {
  // Output frame n (due at n x 40 ms) shows the latest picture whose time is
  // at most the frame's time; pictures between frames are dropped, and the
  // last picture gets the frame after the one before it.
  const RateCase cases[] = {
      {"v25.mkv", 100, [](int n) { return n; }},
      {"v50.mkv", 76, [](int n) { return std::min(2 * n, 149); }},
      {"v10.mkv", 99, [](int n) { return 40 * n / 100; }},
      {"v30.mkv", 51, [](int n) { return std::min(6 * n / 5, 59); }},
      {"vfr.mkv", 67, [](int n) { return vfr_picture_at(40 * n); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto run = start_feed({.file = c.file});
    const auto frames = read_all_pictures(*run);
    ASSERT_EQ(static_cast<int>(frames.size()), c.entries);
    for (int n = 0; n < c.entries; ++n) ASSERT_EQ(frames[n], c.expected(n)) << "output frame " << n;
    // Both rings end, and the run exits by itself; the exit status says the
    // input was opened.
    std::vector<uint8_t> picture;
    EXPECT_EQ(run->read_picture(picture, kWaitMs), ZarnuRun::ReadResult::Ended);
    while (run->read_samples(44100, kWaitMs).size() > 0) {
    }
    int code = -1;
    EXPECT_TRUE(run->wait_exit(kWaitMs, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run->block().exit_status, kestrova::EXIT_STATUS_FEEDING);
  }
}

TEST(ZarnuFeed, ScalesPicturesToTheRequestedSize) {
  auto run = start_feed({.file = "h264_aac.mp4", .width = 160, .height = 100});
  EXPECT_EQ(read_pictures(*run, 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Fed pictures (what the preview shows and snapshots) carry the source's
// colours at any size: the bars over the middle of each bar within 2 levels
// at the source's size, 3 when scaled (the scaler's rounding). Read with
// the other matrix, the HD bars are up to 28 levels off.
TEST(ZarnuFeed, PicturesKeepTheSourceColours) {
  struct Case {
    const char* file;
    int width, height;
    int tolerance;
  };
  const Case cases[] = {{"bars709_hd.mp4", 1280, 720, 2},
                        {"bars709_hd.mp4", 640, 360, 3},
                        {"bars_untagged_hd.mp4", 640, 360, 3},
                        {"bars601_sd.mp4", 640, 480, 2},
                        {"bars601_full.mkv", 320, 240, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.width));
    auto run = start_feed({.file = c.file, .audio = false, .width = c.width, .height = c.height});
    std::vector<uint8_t> picture;
    ASSERT_EQ(run->read_picture(picture, kWaitMs), ZarnuRun::ReadResult::Picture);
    EXPECT_LE(kestrova_test::media::colour_bars_difference(picture.data(), c.width, c.height, c.width * 4),
              c.tolerance);
  }
}

// Pictures of a turned stream arrive upright at the size the probe gave.
TEST(ZarnuFeed, TurnedStreamsArriveUpright) {
  for (const kestrova_test::media::TurnedFixture& c : kestrova_test::media::kTurnedFixtures) {
    SCOPED_TRACE(c.file);
    auto run = start_feed({.file = c.file, .audio = false});
    std::vector<uint8_t> picture;
    ASSERT_EQ(run->read_picture(picture, kWaitMs), ZarnuRun::ReadResult::Picture);
    EXPECT_EQ(kestrova_test::media::quadrant_letters(picture.data(), run->width(), run->height(), run->width() * 4),
              c.quadrants);
  }
}

TEST(ZarnuFeed, PassThroughPcmIsExact) {
  auto run = start_feed({.file = "v25.mkv"});
  const auto s = run->read_samples(4 * 44100 * 2 + 1000, kWaitMs);
  ASSERT_EQ(s.size(), 4u * 44100 * 2);
  for (size_t i = 0; i < s.size() / 2; ++i) {
    ASSERT_EQ(s[2 * i], ramp_left(i)) << "frame " << i;
    ASSERT_NEAR(s[2 * i + 1], ramp_right(i, 44100), 1) << "frame " << i;
  }
  EXPECT_EQ(shared_load(run->audio_ring()->end_of_stream), 1);
}

TEST(ZarnuFeed, ResampledPcmFollowsTheSource) {
  auto run = start_feed({.file = "v25.mkv", .sample_rate = 22050});
  const auto s = run->read_samples(4 * 22050 * 2 + 20000, kWaitMs);
  const int64_t frames = static_cast<int64_t>(s.size() / 2);
  EXPECT_NEAR(static_cast<double>(frames), 4 * 22050, 64);
  // The slow right-channel ramp survives the halving of the rate.
  for (int64_t m = 200; m < frames - 200; ++m)
    ASSERT_NEAR(s[2 * m + 1], ramp_right(2 * m, 44100), 40) << "frame " << m;

  auto aac = start_feed({.file = "h264_aac.mp4"});
  const auto t = aac->read_samples(3 * 44100 * 2 + 20000, kWaitMs);
  EXPECT_NEAR(static_cast<double>(t.size() / 2), 3 * 44100, 2048);
  int peak = 0;
  for (int16_t v : t) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 2000);
}

TEST(ZarnuFeed, StartPositionAlignsPicturesAndAudio) {
  auto run = start_feed({.file = "v25.mkv", .start = 1400000});
  EXPECT_EQ(read_pictures(*run, 5), (std::vector<int>{35, 36, 37, 38, 39}));
  // The sound starts at the sample of the position, as closely as the
  // container's millisecond times place it.
  EXPECT_NEAR(read_contiguous_ramp(*run, 4410), 61740, 44);
}

TEST(ZarnuFeed, InputWhoseTimestampsStartLateBeginsAtItsFirstPicture) {
  // Matroska, and QuickTime, whose audio side learns the start without the
  // pictures.
  for (const char* file : {"late_start.mkv", "late_start.mov"}) {
    SCOPED_TRACE(file);
    auto run = start_feed({.file = file});
    EXPECT_EQ(read_pictures(*run, 5), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(read_contiguous_ramp(*run, 4410), 0);
  }
}

TEST(ZarnuFeed, StreamsThatBeginApartKeepTheirDistance) {
  // Each stream keeps its own times: the one that begins later gets its
  // first picture, or silence, before it. The audio side of a QuickTime
  // file learns the times without reading the pictures, and the same ones.
  struct Case {
    const char* file;
    std::vector<int> pictures;  // the first output frames
    int64_t silence;            // sample frames before the ramp's first one
  };
  const Case cases[] = {
      // Pictures from 0.5 s: picture 0 is the latest one at frames 0 to 13.
      {"video_late.mkv", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 0},
      {"audio_late.mov", {0, 1, 2, 3, 4}, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto run = start_feed({.file = c.file});
    EXPECT_EQ(read_pictures(*run, static_cast<int>(c.pictures.size())), c.pictures);
    if (c.silence > 0) {
      const auto s = run->read_samples(static_cast<size_t>(c.silence) * 2, kWaitMs);
      ASSERT_EQ(s.size(), static_cast<size_t>(c.silence) * 2);
      EXPECT_EQ(std::count(s.begin(), s.end(), 0), static_cast<long>(s.size())) << "silence before the sound";
    }
    EXPECT_EQ(read_contiguous_ramp(*run, 4410), 0);
  }
}

TEST(ZarnuFeed, SeekDeliversThePictureAndAudioAtTheTarget) {
  auto run = start_feed({.file = "v25.mkv"});
  EXPECT_EQ(read_pictures(*run, 4), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(read_contiguous_ramp(*run, 2000), 0);

  ASSERT_TRUE(run->seek(2000000, kWaitMs));
  EXPECT_EQ(read_pictures(*run, 4), (std::vector<int>{50, 51, 52, 53}));
  EXPECT_NEAR(read_contiguous_ramp(*run, 4410), 88200, 44);

  ASSERT_TRUE(run->seek(0, kWaitMs));
  EXPECT_EQ(read_pictures(*run, 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(read_contiguous_ramp(*run, 4410), 0);

  // A seek back into a stream that has ended restarts it.
  ASSERT_TRUE(run->seek(3800000, kWaitMs));
  const auto tail = read_all_pictures(*run);
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.front(), 95);
  EXPECT_EQ(tail.back(), 99);
}

// A catch-up through H.264 leaves out the pictures before the target that
// no other picture refers to: the picture shown at the target (the latest
// one at or before it) and those after it are still the right ones,
// whichever kind of picture the target falls on or between.
TEST(ZarnuFeed, SeekThroughUnreferencedPicturesDeliversTheTarget) {
  struct Case {
    int64_t target;
    int first;  // picture shown at the target
  };
  const Case cases[] = {{1000000, 25}, {1040000, 26}, {1080000, 27}, {1120000, 28},
                        {2500000, 62}, {20000, 0},    {1130000, 28}, {1150000, 28}};
  auto run = start_feed({.file = "h264_bframes.mp4", .audio = false});
  EXPECT_EQ(read_pictures(*run, 3), (std::vector<int>{0, 1, 2}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_TRUE(run->seek(c.target, kWaitMs));
    std::vector<int> expected;
    for (int k = 0; k < 6; ++k) expected.push_back(static_cast<int>((c.target + 40000 * k) / 40000));
    expected[0] = c.first;
    EXPECT_EQ(read_pictures(*run, 6), expected);
  }
}

TEST(ZarnuFeed, SeekBeyondTheEndShowsTheLastPictureAndEndsBothRings) {
  auto run = start_feed({.file = "v25.mkv"});
  EXPECT_EQ(read_pictures(*run, 2), (std::vector<int>{0, 1}));
  ASSERT_TRUE(run->seek(10000000, kWaitMs));
  // The latest picture at or before the target is the clip's last one.
  EXPECT_EQ(read_all_pictures(*run), std::vector<int>{99});
  EXPECT_EQ(run->read_samples(1000, kWaitMs).size(), 0u);
  int code = -1;
  EXPECT_TRUE(run->wait_exit(kWaitMs, &code));
  EXPECT_EQ(code, 0);
}

// Ogg and MPEG-TS are sought by byte position: a seek request gets the
// target's picture and sound all the same, also where the first position
// lands after the target or before no key picture.
TEST(ZarnuFeed, InputsSoughtByBytePositionDeliverTheTarget) {
  struct Case {
    const char* file;
    int64_t target;
    std::vector<int> pictures;  // the first output frames; none: sound only
    double beep;                // seconds from the target to the first beep; 0: no sound
  };
  const Case cases[] = {
      // The pictures begin 10 ms after the sound.
      {"stream.ts", 1000000, {24, 25, 26}, 0},
      {"numbered_mute.ts", 3520000, {88, 89, 90}, 0},
      // The sound begins 21 ms before the pictures (its codec's priming).
      {"numbered_beeps.ts", 3520000, {87, 88, 89}, 0},
      {"numbered_beeps.ogv", 3520000, {88, 89, 90}, 0.48},
      {"beeps.ogg", 2513000, {}, 0.487},
      // Vorbis stamps some frames around the beep's short blocks 10 ms off.
      {"beeps.ogg", 5990000, {}, 0.01},
      {"beeps.opus", 6200000, {}, 0.8},
      // Times that start again (two recordings joined) or leap 20 hours: the
      // target lies on the file played through.
      {"joined.ts", 12030000, {300, 301, 302}, 0},
      {"joined.mpg", 12030000, {300, 301, 302}, 0},
      {"leap.ts", 8030000, {200, 201, 202}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto run = start_feed({.file = c.file, .video = !c.pictures.empty(), .audio = c.beep > 0});
    if (!c.pictures.empty()) {
      EXPECT_EQ(run->next_frame_index(kWaitMs), 0);
    }
    ASSERT_TRUE(run->seek(c.target, kWaitMs));
    if (!c.pictures.empty()) {
      EXPECT_EQ(read_pictures(*run, static_cast<int>(c.pictures.size())), c.pictures);
    }
    if (c.beep > 0) {
      const auto s = run->read_samples(static_cast<size_t>(44100 * 2), kWaitMs);
      const auto loud = std::find_if(s.begin(), s.end(), [](int16_t v) { return std::abs(v) > 3000; });
      ASSERT_NE(loud, s.end());
      EXPECT_NEAR(static_cast<double>((loud - s.begin()) / 2) / 44100, c.beep, 0.001);
    }
  }
}

// Times a file gives are input: Ogg pages after the first tenth whose
// granules (with valid checksums) put their sound at the bottom of the
// 64-bit range: beyond it in microseconds, or a few seconds from its end. A start or a seek
// there delivers sound or ends the ring, and the run ends well: no sound
// beyond what the file holds, no overflowing arithmetic (which the
// sanitizer builds report).
TEST(ZarnuFeed, GranulesAtTheBottomOfTheRangeNeitherBreakTheRunNorAddSound) {
  struct Case {
    const char* file;
    int64_t granule;
    int64_t start;  // of the run
    // A request after the first samples (of a file that does not end
    // before it: FFmpeg ends Opus at a granule this far out); 0: none.
    int64_t seek;
    bool pictures;
  };
  const int64_t near_bottom_s = -9223372036854 + 2;  // seconds
  const Case cases[] = {
      {"beeps.ogg", INT64_MIN + 1, 5000000, 0, false},
      {"beeps.ogg", near_bottom_s * 44100, 5000000, 0, false},
      {"beeps.ogg", near_bottom_s * 44100, 3000000, 0, false},
      {"beeps.ogg", near_bottom_s * 44100, 0, 6000000, false},
      {"beeps.opus", INT64_MIN + 1, 5000000, 0, false},
      {"beeps.opus", near_bottom_s * 48000, 5000000, 0, false},
      // The Theora pages get the same granule: pictures at 25 fps.
      {"numbered_beeps.ogv", near_bottom_s * 44100, 5000000, 0, true},
      {"numbered_beeps.ogv", near_bottom_s * 25, 0, 6000000, true},
  };
  constexpr int kRate = 44100;
  kestrova_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " granule " << c.granule << " from " << c.start << " seek "
                                    << c.seek);
    const std::string path = dir.file(std::string("late_granules_") + c.file);
    ASSERT_GT(kestrova_test::media::copy_with_late_granules(media_path(c.file), path, 0.1, c.granule), 0);
    auto run = start_feed({.file = c.file, .path = path, .video = c.pictures, .start = c.start});
    int64_t from = c.start;
    if (c.seek > 0) {
      EXPECT_EQ(run->read_samples(2 * 4410, kWaitMs).size(), 2u * 4410);
      ASSERT_TRUE(run->seek(c.seek, kWaitMs));
      from = c.seek;
    }
    // The file holds 8 s: reading on past what it holds from there shows
    // sound or pictures that were made up.
    const size_t most = static_cast<size_t>((8000000 - from) / 1000 * kRate / 1000 + kRate / 10) * 2;
    const size_t got = run->read_samples(most + 2 * kRate, kWaitMs).size();
    EXPECT_LE(got, most);
    EXPECT_EQ(shared_load(run->audio_ring()->end_of_stream), 1);
    if (c.pictures) {
      const int most_pictures = static_cast<int>((8000000 - from) / 40000) + 2;
      int pictures = 0;
      for (; pictures <= most_pictures; ++pictures) {
        const int index = run->next_frame_index(kWaitMs);
        ASSERT_NE(index, -3) << "no picture by the deadline after " << pictures;
        if (index == kEnded) break;
      }
      EXPECT_LE(pictures, most_pictures);
    }
    int code = -1;
    EXPECT_TRUE(run->wait_exit(kWaitMs, &code));
    EXPECT_EQ(code, 0);
  }
}

TEST(ZarnuFeed, SeekWhileTheWriterWaitsOnAFullQueueFinishes) {
  auto run = start_feed({.file = "jump60.mkv", .audio = false});
  fill_picture_queue(*run);
  ASSERT_TRUE(run->seek(400000, kWaitMs));
  EXPECT_EQ(read_pictures(*run, 3), (std::vector<int>{10, 11, 12}));
}

TEST(ZarnuFeed, TimestampJumpWithContinuousAudioDoesNotDeadlock) {
  // A conversion reads each frame's audio before its picture; the 60 s gap
  // between pictures needs more queue entries than the queue holds.
  auto run = start_feed({.file = "jump60.mkv", .sample_rate = 8000, .channels = 1});
  std::vector<int> frames;
  int64_t samples = 0;
  bool video_ended = false;
  while (!video_ended) {
    const auto pcm = run->read_samples(320, kWaitMs);
    ASSERT_TRUE(pcm.size() == 320 || shared_load(run->audio_ring()->end_of_stream) == 1)
        << "audio stalled after " << samples << " samples";
    for (size_t i = 0; i < pcm.size(); ++i)
      ASSERT_EQ(pcm[i], ramp_left(samples + static_cast<int64_t>(i))) << "sample " << samples + i;
    samples += static_cast<int64_t>(pcm.size());
    const int index = run->next_frame_index(kWaitMs);
    ASSERT_NE(index, -3) << "stalled after " << frames.size() << " pictures";
    if (index == kEnded) video_ended = true;
    else frames.push_back(index);
  }
  ASSERT_GT(frames.size(), 1525u);
  EXPECT_EQ(frames[24], 24);
  EXPECT_EQ(frames[25], 24);
  EXPECT_EQ(frames[1500], 24);
  EXPECT_EQ(frames.back(), 49);
  EXPECT_GE(samples, 61 * 8000);
}

TEST(ZarnuFeed, ReaderClosingTheRingsEndsZarnu) {
  {
    auto run = start_feed({.file = "v25.mkv"});
    EXPECT_EQ(read_pictures(*run, 3), (std::vector<int>{0, 1, 2}));
    run->close_rings();
    int code = -1;
    EXPECT_TRUE(run->wait_exit(5000, &code));
    EXPECT_EQ(code, 0);
  }
  {
    // The writer is waiting for queue room when the reader goes away.
    auto run = start_feed({.file = "jump60.mkv", .audio = false});
    fill_picture_queue(*run);
    run->close_rings();
    EXPECT_TRUE(run->wait_exit(5000, nullptr));
  }
  {
    // The PCM ring is full and unread when the reader goes away.
    auto run = start_feed({.file = "jump60.mkv", .video = false, .sample_rate = 48000, .channels = 8});
    ASSERT_TRUE(kestrova_test::wait_until(
        [&] { return shared_load(run->audio_ring()->filled) >= kestrova::AUDIO_RING_HIGH_WATER; },
        std::chrono::milliseconds(kWaitMs)));
    run->close_rings();
    EXPECT_TRUE(run->wait_exit(5000, nullptr));
  }
}

TEST(ZarnuFeed, AudioWriterNeverOverwritesUnreadBytes) {
  // Eight channels at 768 kHz: one decoded packet of 1024 sample frames gives
  // about 285 KB, more than the room left above the high-water mark.
  constexpr int kRate = 768000;
  auto run = start_feed({.file = "v25.mkv", .video = false, .sample_rate = kRate, .channels = 8});
  ASSERT_TRUE(kestrova_test::wait_until(
      [&] { return shared_load(run->audio_ring()->filled) >= kestrova::AUDIO_RING_HIGH_WATER; },
      std::chrono::milliseconds(kWaitMs)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Take just enough that the ring sits a little below the high-water mark:
  // the next packet does not fit in the room that is left.
  std::vector<int16_t> first((shared_load(run->audio_ring()->filled) - 780000) / 16 * 8);
  ASSERT_EQ(run->read_audio(reinterpret_cast<uint8_t*>(first.data()), first.size() * 2, kWaitMs),
            first.size() * 2);
  EXPECT_TRUE(kestrova_test::wait_until(
      [&] { return shared_load(run->audio_ring()->filled) > kestrova::AUDIO_RING_HIGH_WATER; },
      std::chrono::milliseconds(kWaitMs)));
  EXPECT_LE(shared_load(run->audio_ring()->filled), kestrova::AUDIO_RING_DATA);
  // Front right carries the slow ramp: any skipped or overwritten stretch
  // of the ring would show as a jump.
  int64_t frames = static_cast<int64_t>(first.size() / 8);
  int previous = first[first.size() - 7];
  for (;;) {
    const auto s = run->read_samples(8 * 16384, kWaitMs);
    if (s.empty()) break;
    for (size_t i = 1; i < s.size(); i += 8, ++frames) {
      if (frames > 5000) {
        ASSERT_LE(std::abs(s[i] - previous), 16) << "frame " << frames;
      }
      previous = s[i];
    }
  }
  EXPECT_NEAR(static_cast<double>(frames), 4.0 * kRate, 64);
}

TEST(ZarnuFeed, AudioFormatChangeMidStreamIsConverted) {
  auto run = start_feed({.file = "format_change.ts", .video = false});
  size_t frames = 0;
  int peak_late = 0;
  for (;;) {
    const auto s = run->read_samples(2 * 4410, kWaitMs);
    if (s.empty()) break;
    for (size_t i = 0; i < s.size(); ++i)
      if (frames + i / 2 > 60000) peak_late = std::max(peak_late, std::abs(static_cast<int>(s[i])));
    frames += s.size() / 2;
  }
  // Both halves arrive at the requested rate, the second one not silent.
  EXPECT_NEAR(static_cast<double>(frames), 2 * 44100, 4000);
  EXPECT_GT(peak_late, 2000);
  int code = -1;
  EXPECT_TRUE(run->wait_exit(kWaitMs, &code));
  EXPECT_EQ(code, 0);
}

TEST(ZarnuFeed, ChosenAudioStreamIsDecoded) {
  // Stream 1 is the PCM ramp although stream 2 is the file's default.
  auto run = start_feed({.file = "two_audio.mkv", .audio_stream_index = 1});
  EXPECT_EQ(read_contiguous_ramp(*run, 44100), 0);
  EXPECT_EQ(read_pictures(*run, 3), (std::vector<int>{0, 1, 2}));
}

TEST(ZarnuFeed, AudioStreamIndexThatIsNotAudioEndsTheAudioRing) {
  auto run = start_feed({.file = "two_audio.mkv", .audio_stream_index = 0});
  EXPECT_EQ(run->read_samples(1000, kWaitMs).size(), 0u);
  EXPECT_EQ(shared_load(run->audio_ring()->end_of_stream), 1);
  EXPECT_EQ(read_pictures(*run, 3), (std::vector<int>{0, 1, 2}));
}

TEST(ZarnuFeed, DeinterlacedPicturesKeepTheirContent) {
  auto run = start_feed({.file = "interlaced.mkv", .audio = false, .deinterlace = true});
  EXPECT_EQ(read_pictures(*run, 5), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ZarnuFeed, OnlyPicturesMarkedInterlacedAreDeinterlaced) {
  // The same two-row bands, progressive and coded as fields: deinterlacing
  // must leave the progressive pictures exactly as decoded.
  struct Case {
    const char* file;
    bool changed;
  };
  for (const Case& c : {Case{"stripes.mkv", false}, Case{"stripes_interlaced.mkv", true}}) {
    std::vector<uint8_t> plain, filtered;
    auto off = start_feed({.file = c.file, .audio = false, .deinterlace = false});
    ASSERT_EQ(off->read_picture(plain, kWaitMs), ZarnuRun::ReadResult::Picture) << c.file;
    auto on = start_feed({.file = c.file, .audio = false, .deinterlace = true});
    ASSERT_EQ(on->read_picture(filtered, kWaitMs), ZarnuRun::ReadResult::Picture) << c.file;
    EXPECT_EQ(plain != filtered, c.changed) << c.file;
  }
}

TEST(ZarnuFeed, PictureSizeOfZeroIsRefused) {
  for (auto size : {std::pair{0, 96}, std::pair{192, -8}}) {
    auto run = start_feed({.file = "v25.mkv", .width = size.first, .height = size.second});
    std::vector<uint8_t> picture;
    EXPECT_EQ(run->read_picture(picture, kWaitMs), ZarnuRun::ReadResult::Ended);
    EXPECT_EQ(read_contiguous_ramp(*run, 4410), 0);
  }
}

TEST(ZarnuFeed, AStillPictureIsShownFromAnyStartPosition) {
  // Its only picture is the latest one at or before any position.
  for (const char* file : {"still.png", "still.jpg"}) {
    for (const int64_t start : {int64_t{0}, int64_t{1000000}}) {
      SCOPED_TRACE(std::string(file) + " from " + std::to_string(start));
      auto run = start_feed({.file = file, .audio = false, .start = start});
      EXPECT_EQ(read_all_pictures(*run), std::vector<int>{5});
    }
  }
}

// Solid red clips of the smallest sizes, each picture in its own slot: the
// reader takes every picture only when the writer has filled all slots, so
// anything written beside one picture lands on a picture still to be read.
TEST(ZarnuFeed, TinyPicturesArriveWholeInEveryFrame) {
  struct Case {
    int width, height;
    const char* pixel_format;
  };
  const Case cases[] = {{1, 1, "yuv444p"}, {2, 2, "yuv420p"}, {2, 4, "yuv420p"}, {4, 2, "yuv420p"},
                        {3, 3, "yuv420p"}, {3, 3, "yuv444p"}, {5, 3, "yuv422p"}};
  kestrova_test::TempDir dir;
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + c.pixel_format;
    SCOPED_TRACE(name);
    const std::string path = dir.file(name + ".mkv");
    std::string err;
    ASSERT_EQ(kestrova_test::run_program(
                  dir.path(),
                  {"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                   "color=c=red:size=4x4:rate=25,format=yuv444p,scale=" + std::to_string(c.width) + ":" +
                       std::to_string(c.height) + ",format=" + c.pixel_format,
                   "-t", "1", "-c:v", "ffv1", path},
                  nullptr, &err),
              0)
        << err;
    auto run = start_feed({.file = name, .path = path, .audio = false});
    const kestrova::VideoRingHeader* ring = run->video_ring();
    std::vector<uint8_t> picture;
    int pictures = 0;
    for (;;) {
      ASSERT_TRUE(kestrova_test::wait_until(
          [&] { return shared_load(ring->slots_in_use) == shared_load(ring->slot_count) || shared_load(ring->end_of_stream); },
          std::chrono::milliseconds(kWaitMs)));
      const auto result = run->read_picture(picture, kWaitMs);
      ASSERT_NE(result, ZarnuRun::ReadResult::Timeout);
      if (result == ZarnuRun::ReadResult::Ended) break;
      int wrong = 0;
      for (size_t p = 0; p + 3 < picture.size(); p += 4)
        wrong += picture[p] > 4 || picture[p + 1] > 4 || picture[p + 2] < 250;
      EXPECT_EQ(wrong, 0) << "picture " << pictures;
      run->release_picture();
      ++pictures;
    }
    EXPECT_EQ(pictures, 25);
  }
}

// The shift of `got` against `reference` from `at` (within +-`range`
// samples) where the two match best.
int best_shift(const std::vector<int16_t>& got, const std::vector<int16_t>& reference, int64_t at, int range) {
  int best = -range - 1;
  double best_score = -1;
  for (int shift = -range; shift <= range; ++shift) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const int64_t r = at + shift + static_cast<int64_t>(i);
      if (r < 0 || r >= static_cast<int64_t>(reference.size())) continue;
      dot += static_cast<double>(got[i]) * reference[r];
      energy += static_cast<double>(reference[r]) * reference[r];
    }
    const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
    if (score > best_score) {
      best_score = score;
      best = shift;
    }
  }
  return best;
}

TEST(ZarnuFeed, SoundAfterASeekStartsAtTheSampleOfTheTarget) {
  // Noise, so every stretch of it is unlike every other: the first sample
  // delivered after a seek must be the target's own sample of ffmpeg's
  // decoding of the whole file, at times between the codec's packets, with
  // nothing before it and no silence (an MP3 decoder needs the frames before
  // the target for its bit reservoir).
  struct Case {
    const char* file;
    int rate;
    int64_t target;
  };
  const Case cases[] = {
      {"noise.wav", 44100, 1013000}, {"noise.wav", 44100, 2520000}, {"noise.m4a", 48000, 1013000},
      {"noise.m4a", 48000, 2520000}, {"noise.mp3", 32000, 1013000}, {"noise.mp3", 32000, 2520000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.target));
    const std::vector<int16_t> reference = ffmpeg_pcm(media_path(c.file), c.rate, "mono");
    ASSERT_FALSE(reference.empty());
    auto run = start_feed({.file = c.file, .video = false, .start = c.target, .sample_rate = c.rate, .channels = 1});
    const std::vector<int16_t> got = run->read_samples(2048, kWaitMs);
    ASSERT_EQ(got.size(), 2048u);
    const int64_t at = (c.target * c.rate + 500000) / 1000000;
    EXPECT_NEAR(best_shift(got, reference, at, 1500), 0, 1);
    int peak = 0;
    for (int i = 0; i < 32; ++i) peak = std::max(peak, std::abs(static_cast<int>(got[i])));
    EXPECT_GT(peak, 2000) << "silence at the start";
  }
}

TEST(ZarnuFeed, EverySpeakerReachesTheSpeakerOfItsPlace) {
  // A tone per source speaker; the ring carries the default layout of the
  // requested count. Each output channel, by its speaker name, holds the
  // source tones FFmpeg's own remix puts there, and a speaker the output
  // also has is loudest in its own channel, whether the 16-bit source is
  // copied or remixed.
  using namespace kestrova_test::media;
  const char* sources[] = {"mono_s16", "stereo_s16", "quad_s16", "4.0_s16", "5.1_s16",
                           "6.0_s16",  "7.1_s16",    "quad_f32"};
  const int counts[] = {1, 2, 4, 6, 8};
  constexpr int64_t kFirst = kSpeakerToneRate / 4, kWindow = kSpeakerToneRate / 5;
  for (const char* source : sources) {
    const std::string file = std::string("speakers_") + source + ".wav";
    const std::string layout = std::string(source).substr(0, std::string(source).find('_'));
    const std::vector<std::string> in_speakers = layout_speakers(layout);
    ASSERT_FALSE(in_speakers.empty()) << layout;
    for (int count : counts) {
      SCOPED_TRACE(file + " into " + std::to_string(count) + " channels (" + default_layout_name(count) + ")");
      auto run = start_feed({.file = file, .video = false, .sample_rate = kSpeakerToneRate, .channels = count});
      const std::vector<int16_t> got = run->read_samples(static_cast<size_t>(count) * (kSpeakerToneRate + 1000), kWaitMs);
      EXPECT_EQ(got.size(), static_cast<size_t>(count) * kSpeakerToneRate);
      const std::vector<int16_t> reference = ffmpeg_pcm(media_path(file), kSpeakerToneRate, default_layout_name(count));
      ASSERT_EQ(reference.size(), static_cast<size_t>(count) * kSpeakerToneRate);
      const std::vector<std::string> out_speakers = default_speakers(count);
      for (int channel = 0; channel < count; ++channel) {
        const std::string& name = out_speakers[channel];
        std::string loudest;
        double loudest_level = 0;
        for (const std::string& speaker : in_speakers) {
          const double hz = speaker_tone_hz(speaker);
          const double level = tone_amplitude(got, count, channel, kFirst, kWindow, hz);
          EXPECT_NEAR(level, tone_amplitude(reference, count, channel, kFirst, kWindow, hz), 0.002)
              << speaker << "'s tone in " << name;
          if (level > loudest_level) {
            loudest_level = level;
            loudest = speaker;
          }
        }
        if (std::find(in_speakers.begin(), in_speakers.end(), name) != in_speakers.end()) {
          EXPECT_EQ(loudest, name) << "loudest tone in " << name;
        }
      }
    }
  }

  // Speakers no remix knows (FFmpeg's own refuses them) keep their order
  // rather than falling silent: top left and right into left and right.
  SCOPED_TRACE("top speakers into 2 channels");
  auto run = start_feed({.file = "speakers_TFL+TFR_s16.wav", .video = false, .sample_rate = kSpeakerToneRate});
  const std::vector<int16_t> got = run->read_samples(2 * (kSpeakerToneRate + 1000), kWaitMs);
  EXPECT_EQ(got.size(), 2u * kSpeakerToneRate);
  EXPECT_NEAR(tone_amplitude(got, 2, 0, kFirst, kWindow, speaker_tone_hz("TFL")), kSpeakerToneLevel, 0.002);
  EXPECT_NEAR(tone_amplitude(got, 2, 1, kFirst, kWindow, speaker_tone_hz("TFR")), kSpeakerToneLevel, 0.002);
}

}  // namespace
