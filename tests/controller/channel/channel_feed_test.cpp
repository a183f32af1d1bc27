// The decoder channel over real zarnu runs on generated media: which picture
// each output frame shows, the PCM, seeks, and a decoder killed mid-read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "channel_reader.h"
#include "media_fixtures.h"
#include "test_support.h"

using namespace kestrova;
using namespace kestrova_test;
using namespace std::chrono_literals;

namespace {

template <typename F>
auto bounded(F f, std::chrono::milliseconds limit = 30s) {
  return kestrova_test::bounded_call(f, limit, "a wait on the decoder");
}

}  // namespace

// Output frame n (due at n * 40 ms) shows the last picture stored before the
// first picture at or after that time.
TEST(ChannelFeed, EachOutputFrameOfA25FpsGridShowsTheRightPicture) {
  struct Case {
    const char* file;
    int (*expected)(int n);
  } cases[] = {
      // Each output frame shows the latest picture at or before its time.
      // 50 fps: every second picture (the others fall between output frames).
      {"v50.mkv", [](int n) { return 2 * n; }},
      // 10 fps: every picture shows for two or three output frames.
      {"v10.mkv", [](int n) { return 40 * n / 100; }},
      {"v25.mkv", [](int n) { return n; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    ChannelReader reader;
    ASSERT_EQ(reader.open(media::media_path(k.file), ReaderOptions{.audio = false}), 0);
    bounded([&] {
      for (int n = 0; n < 60; ++n) {
        FrameRead how;
        const int index = reader.next_frame_index(&how);
        ASSERT_EQ(how, FrameRead::Picture) << "frame " << n;
        ASSERT_EQ(index, k.expected(n)) << "frame " << n;
      }
    });
  }
}

TEST(ChannelFeed, PicturesEndWithTheLastOneRepeated) {
  ChannelReader reader;
  ASSERT_EQ(reader.open(media::media_path("v10.mkv"), ReaderOptions{.audio = false}), 0);
  bounded([&] {
    int last = -1;
    FrameRead how = FrameRead::Picture;
    int frames = 0;
    for (; frames < 200 && how == FrameRead::Picture; ++frames) {
      const int index = reader.next_frame_index(&how);
      if (how == FrameRead::Picture) last = index;
    }
    EXPECT_EQ(how, FrameRead::Repeated);
    EXPECT_EQ(last, 39);  // 4 s at 10 fps
    EXPECT_EQ(reader.next_frame_index(&how), 39);
    EXPECT_EQ(how, FrameRead::Repeated);
  });
}

TEST(ChannelFeed, PcmFollowsTheSourceAndEndsInSilence) {
  ChannelReader reader;
  ASSERT_EQ(reader.open(media::media_path("v25.mkv"), ReaderOptions{.video = false}), 0);
  bounded([&] {
    int64_t expected = 0;
    int32_t real = 0;
    // Odd-sized reads cross the ring's wrap more than once over 4 s.
    for (int round = 0; round < 39; ++round) {
      const std::vector<int16_t> samples = reader.read_samples(4423, &real);
      ASSERT_EQ(real, 4423) << round;
      for (int32_t i = 0; i < real; i += 7) {
        ASSERT_EQ(media::ramp_position(samples[2 * i], samples[2 * i + 1], media::kRampRate), expected + i)
            << round << "/" << i;
      }
      expected += real;
    }
    // 4 s = 176400 sample frames; reading past the end gives silence.
    const std::vector<int16_t> tail = reader.read_samples(10000, &real);
    EXPECT_EQ(expected + real, 176400);
    for (size_t i = static_cast<size_t>(real) * 2; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0) << i;
  });
}

TEST(ChannelFeed, ASeekDeliversThePictureAndAudioOfTheTarget) {
  ChannelReader reader;
  ASSERT_EQ(reader.open(media::media_path("v25.mkv")), 0);
  bounded([&] {
    EXPECT_EQ(reader.next_frame_index(), 0);
    reader.read_samples(1764);
    ASSERT_EQ(reader.seek(2000000), 0);
    EXPECT_EQ(reader.next_frame_index(), 50);
    EXPECT_EQ(reader.next_frame_index(), 51);
    EXPECT_EQ(reader.next_frame_index(), 52);
    int32_t real = 0;
    const std::vector<int16_t> samples = reader.read_samples(1764, &real);
    ASSERT_EQ(real, 1764);
    const int64_t position = media::ramp_position(samples[0], samples[1], media::kRampRate);
    // Audio resumes at the target's sample, as closely as the container's
    // millisecond times place it.
    EXPECT_NEAR(position, 88200, 44);
    for (int32_t i = 1; i < real; ++i)
      ASSERT_EQ(media::ramp_position(samples[2 * i], samples[2 * i + 1], media::kRampRate), position + i);
    // Back to the start.
    ASSERT_EQ(reader.seek(0), 0);
    EXPECT_EQ(reader.next_frame_index(), 0);
  });
}

TEST(ChannelFeed, AChannelStartedLaterInTheSourceBeginsThere) {
  ChannelReader reader;
  ASSERT_EQ(reader.open(media::media_path("v25.mkv"), ReaderOptions{.start_time = 1000000}), 0);
  bounded([&] {
    EXPECT_EQ(reader.next_frame_index(), 25);
    int32_t real = 0;
    const std::vector<int16_t> samples = reader.read_samples(100, &real);
    ASSERT_EQ(real, 100);
    const int64_t position = media::ramp_position(samples[0], samples[1], media::kRampRate);
    EXPECT_NEAR(position, 44100, 44);
  });
}

TEST(ChannelFeed, ADecoderKilledMidReadEndsEveryWait) {
  ChannelReader reader;
  ASSERT_EQ(reader.open(media::media_path("v25.mkv")), 0);
  bounded([&] {
    EXPECT_EQ(reader.next_frame_index(), 0);
    kplat::process_terminate(reader.channel().process.process);
    // What was queued is still read; then the last picture stays and the
    // audio runs out into silence, without waiting for a decoder that is gone.
    FrameRead how = FrameRead::Picture;
    for (int n = 0; n < 200 && how == FrameRead::Picture; ++n) reader.next_frame_index(&how);
    EXPECT_EQ(how, FrameRead::Repeated);
    int32_t real = 1;
    for (int n = 0; n < 200 && real > 0; ++n) reader.read_samples(44100, &real);
    EXPECT_EQ(real, 0);
    EXPECT_EQ(reader.seek(0), -1);
  });
}

// Closing the channel ends zarnu's feed: it leaves its loops with pictures
// and sound still to come, and exits by itself (so that its exit handlers
// run) instead of waiting to be killed.
TEST(ChannelFeed, ADecoderAskedToEndExitsByItself) {
  struct Case {
    const char* when;
    bool seek;  // a seek to the middle first
  } cases[] = {{"while feeding", false}, {"after a seek", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.when);
    ChannelReader reader;
    ASSERT_EQ(reader.open(media::media_path("v25.mkv")), 0);
    DecoderChannel& c = reader.channel();
    bounded([&] { EXPECT_EQ(reader.next_frame_index(), 0); });
    if (k.seek) bounded([&] { EXPECT_EQ(reader.seek(reader.info().duration / 2), 0); });
    ask_channel_to_end(c);
    ASSERT_EQ(kplat::wait_one(c.process.process, scaled_ms(30000)), 0) << "zarnu did not end";
    int code = -1;
    EXPECT_TRUE(kplat::process_exit_code(c.process.process, &code));
    EXPECT_EQ(code, 0);
  }
}
