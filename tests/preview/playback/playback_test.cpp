// Playback on the scriptable audio device and on the timer clock: one tick
// per completed buffer, the picture of each tick in the view, the PCM the
// device received, item changes and the end of the list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio_render.h"
#include "media_fixtures.h"
#include "preview_harness.h"
#include "video_view.h"

using namespace preview_test;

namespace {

constexpr int kChunk = kestrova::RENDER_AUDIO_CHUNK;

class PlaybackTest : public testing::Test {
 protected:
  void SetUp() override {
    kplat::test_audio_install(1);
    reset_render_ends();
    host_ = make_host_window(400, 300);
    ASSERT_NE(host_, kplat::kNoWindow);
  }
  void TearDown() override {
    Kestrova_Destory();
    pump();
    kplat::destroy_window(host_);
    kplat::test_audio_remove();
    kplat::test_clock_remove();
  }

  // What one tick showed and where the player stood after it.
  struct Tick {
    int frame = -1;
    int item = -1;
    int64_t item_start = 0;
    int queued = 0;
    int64_t position = -1;  // Kestrova_GetCurrentTime while the picture is shown
  };

  // Completes one buffer at a time, after the picture of the previous tick
  // has been shown, until the list has ended and its last buffer has been
  // played. Returns the ticks played; `ends_early` counts ends posted
  // while sound of the list was still queued.
  std::vector<Tick> play_to_end(int limit) {
    std::vector<Tick> ticks;
    kestrova::ConverterObj& c = current();
    const kplat::Window view = main_view_window();
    uint64_t serial = 0;
    while (static_cast<int>(ticks.size()) < limit) {
      kplat::PresentedPicture picture;
      if (!next_picture(view, serial, &picture)) break;
      serial = picture.serial;
      ticks.push_back({frame_in(picture, 0, 50, 400, 200), c.item_index, c.item_nominal_start,
                       kplat::test_audio_state().queued, Kestrova_GetCurrentTime()});
      EXPECT_TRUE(black(picture, 0, 0, 400, 50) && black(picture, 0, 250, 400, 50)) << "bars of tick "
                                                                                      << ticks.size();
      // Each tick writes one chunk.
      const int before = kplat::test_audio_state().writes;
      EXPECT_EQ(kplat::test_audio_complete(1), 1);
      pump();
      if (kplat::test_audio_state().writes == before) {
        // That completion found the list over: the end comes with the last
        // buffer heard.
        while (kplat::test_audio_state().queued > 0) {
          if (render_ends() > 0) ++ends_early;
          EXPECT_EQ(kplat::test_audio_complete(1), 1);
          pump();
        }
        break;
      }
      EXPECT_EQ(kplat::test_audio_state().writes, before + 1) << "one completed buffer, one tick";
    }
    return ticks;
  }
  int ends_early = 0;

  kplat::Window host_ = kplat::kNoWindow;
  // The preview reads the host's items until TearDown resets it.
  SourceItem items_[2] = {};
};

TEST_F(PlaybackTest, OneItemPlaysElevenTicksWithPicturesAndSound) {
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(item.media_info.width, 192);
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  Kestrova_SetMsgHWND(host_);
  EXPECT_EQ(current().frame_counter, 1);
  EXPECT_EQ(kplat::test_audio_state().format.samples_per_second, 22050u);

  testing::internal::CaptureStdout();
  const size_t log_mark = log_text().size();
  const std::vector<Tick> ticks = play_to_end(20);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string log = log_text().substr(log_mark);
  ASSERT_EQ(ticks.size(), 11u);
  for (size_t i = 0; i < ticks.size(); ++i) {
    // Instant n shows source picture n, the one of its time; the last
    // instant the item's last picture.
    EXPECT_EQ(ticks[i].frame, static_cast<int>(i)) << "tick " << i + 1;
    EXPECT_EQ(ticks[i].position, static_cast<int64_t>(i) * 100000) << "the position is the picture's";
    EXPECT_EQ(ticks[i].queued, 2) << "the silence keeps one buffer ahead";
  }
  EXPECT_EQ(ends_early, 0) << "the end waits for the last buffer";
  // The position is that of the last picture shown, never past the end.
  EXPECT_EQ(current().current_time.load(), 1000000);
  EXPECT_EQ(Kestrova_GetCurrentTime(), 1000000);
  EXPECT_EQ(Kestrova_GetDuration(), 1000000);
  EXPECT_EQ(count_of(log, "     OnTick....11\n"), 1) << "the end of the list is traced in the log";
  EXPECT_EQ(out, "") << "the host's standard output stays the host's";
  pump();
  EXPECT_EQ(render_ends(), 1);
  // The device is paused: nothing more completes, nothing more is posted.
  EXPECT_TRUE(kplat::test_audio_state().paused);
  EXPECT_EQ(kplat::test_audio_complete(3), 0);
  pump();
  EXPECT_EQ(render_ends(), 1);

  // The device got the priming silence, then 100 ms of the ramp per tick.
  const std::vector<uint8_t> played = kplat::test_audio_state().played;
  ASSERT_EQ(played.size(), static_cast<size_t>(12 * kChunk));
  for (int i = 0; i < kChunk; ++i) ASSERT_EQ(played[i], 0) << "priming byte " << i;
  const auto* samples = reinterpret_cast<const int16_t*>(played.data() + kChunk);
  const int frames = 11 * kChunk / 4;
  int off = 0;
  for (int g = 16; g < frames; g += 97) {
    const int64_t position = kestrova_test::media::ramp_position(samples[2 * g], samples[2 * g + 1], 44100);
    if (std::llabs(position - 2 * g) > 8) ++off;
  }
  EXPECT_EQ(off, 0) << "PCM follows the source at 22050 Hz";
}

TEST_F(PlaybackTest, ItemChangesAfterElevenTicksOfALongerItem) {
  items_[0] = make_item("v10.mkv", 0, 1050000);
  items_[1] = make_item("v10.mkv", 2000000, 3000000);
  SourceItem* items = items_;
  ASSERT_EQ(Kestrova_Render(items, host_, 400, 300, 2, 0, 0, 0), 0);
  Kestrova_SetMsgHWND(host_);
  EXPECT_EQ(Kestrova_GetDuration(), 2050000);
  testing::internal::CaptureStdout();
  const std::vector<Tick> ticks = play_to_end(40);
  testing::internal::GetCapturedStdout();
  // Ticks starting at 0 .. 1.0 s stay in the first item; the next item then
  // plays from its start at 1.05 s of output time until 2.05 s.
  ASSERT_EQ(ticks.size(), 22u);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(ticks[i].item, 0);
    EXPECT_EQ(ticks[i].frame, i);
    EXPECT_EQ(ticks[i].position, i * 100000);
  }
  for (int i = 11; i < 22; ++i) {
    EXPECT_EQ(ticks[i].item, 1);
    EXPECT_EQ(ticks[i].item_start, 1050000);
    EXPECT_EQ(ticks[i].frame, 20 + i - 11) << "the second item starts at its own start time";
    EXPECT_EQ(ticks[i].position, 1050000 + (i - 11) * 100000) << "the position is the picture's";
    EXPECT_EQ(ticks[i].queued, 2) << "no silence is queued at the item change";
  }
  pump();
  EXPECT_EQ(render_ends(), 1);
  EXPECT_EQ(ends_early, 0);
  EXPECT_EQ(Kestrova_GetCurrentTime(), 2050000) << "the last tick's picture, at the end";
}

TEST_F(PlaybackTest, TimerClockRunsTicksWithoutADevice) {
  kplat::test_audio_install(0);
  kplat::test_clock_install(5000);
  const size_t log_mark = log_text().size();
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  Kestrova_SetMsgHWND(host_);
  kestrova::ConverterObj& c = current();
  EXPECT_EQ(c.frame_counter, 1);

  // Ticks come every 100 ms of the clock, checked every 10 ms.
  std::vector<int> tick_steps;
  testing::internal::CaptureStdout();
  for (int step = 1; step <= 30; ++step) {
    const int before = c.frame_counter;
    kplat::test_clock_advance(10);
    pump();
    if (c.frame_counter != before) tick_steps.push_back(step);
  }
  EXPECT_EQ(tick_steps, (std::vector<int>{10, 20, 30}));

  // A clock 350 ms late catches up one tick per 10 ms period.
  std::vector<int> late;
  for (int advance : {350, 10, 10, 10}) {
    const int before = c.frame_counter;
    kplat::test_clock_advance(advance);
    pump();
    late.push_back(c.frame_counter - before);
  }
  EXPECT_EQ(late, (std::vector<int>{1, 1, 1, 0}));

  for (int step = 0; step < 200 && render_ends() == 0; ++step) {
    kplat::test_clock_advance(10);
    pump();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.frame_counter, 11);
  EXPECT_EQ(render_ends(), 1);
  // The end pauses the timer clock: no tick and no second end message.
  for (int step = 0; step < 50; ++step) {
    kplat::test_clock_advance(10);
    pump();
  }
  EXPECT_EQ(c.frame_counter, 11);
  EXPECT_EQ(render_ends(), 1);

  const std::string log = log_text().substr(log_mark);
  EXPECT_EQ(count_of(log, "  *  AudioRenderInit failed\n"), 1);
  // The device is retried before every tick, but its failure is logged once.
  EXPECT_EQ(count_of(log, " *** Faild(6) to waveOutOpen: "), 1);
}

TEST_F(PlaybackTest, DeviceThatAppearsLaterTakesOverTheClock) {
  kplat::test_audio_install(0);
  kplat::test_clock_install(5000);
  items_[0] = make_item("v10.mkv", 0, 2000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  kestrova::ConverterObj& c = current();
  kplat::test_audio_install(1);  // a device is there from now on
  for (int step = 0; step < 10; ++step) {
    kplat::test_clock_advance(10);
    pump();
  }
  // The timer's tick opened it, primed it and queued its own chunk.
  EXPECT_EQ(c.frame_counter, 2);
  const kplat::TestAudioState state = kplat::test_audio_state();
  EXPECT_EQ(state.open_devices, 1);
  EXPECT_EQ(state.queued, 2);
  for (int i = 0; i < kChunk; ++i) ASSERT_EQ(state.played[i], 0) << "priming byte " << i;
  // From now on completed buffers drive the ticks, not the clock.
  for (int step = 0; step < 30; ++step) {
    kplat::test_clock_advance(10);
    pump();
  }
  EXPECT_EQ(c.frame_counter, 2);
  ASSERT_EQ(kplat::test_audio_complete(1), 1);
  pump();
  EXPECT_EQ(c.frame_counter, 3);
}

// This machine's own audio backend: without a sound device the preview runs
// on the timer clock.
TEST_F(PlaybackTest, MachineWithoutSoundDeviceUsesTheTimerClock) {
  kplat::test_audio_remove();
  kplat::test_clock_install(1000);
  const size_t log_mark = log_text().size();
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  kestrova::ConverterObj& c = current();
  if (c.audio_render && c.audio_render->waveout != 0) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_EQ(count_of(log_text().substr(log_mark), "AudioRenderInit failed\n"), 1);
  for (int step = 0; step < 20; ++step) {
    kplat::test_clock_advance(10);
    pump();
  }
  EXPECT_EQ(c.frame_counter, 3);
  kplat::PresentedPicture picture;
  ASSERT_TRUE(next_picture(main_view_window(), 0, &picture));
  EXPECT_GE(frame_in(picture, 0, 50, 400, 200), 0);
}

}  // namespace
