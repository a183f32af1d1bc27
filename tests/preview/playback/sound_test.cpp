// The preview heard on a sound device that plays in real time (test_pcm.h),
// from counted.mkv, whose every sample frame carries its own number and
// every picture its own: item lists heard whole and in step with the
// pictures, pause and resume, seeks while paused, seeks from a second host
// thread, and a device that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio_render.h"
#include "media_fixtures.h"
#include "preview_harness.h"
#include "test_pcm.h"

using namespace preview_test;
using kestrova_test::media::counted_frame;
using kestrova_test::media::kCountedRate;

namespace {

constexpr int kTickFrames = kCountedRate / 10;
// Frames a device without a pause may play twice at a resume however fast
// the pause is made: those it played between the last position asked and
// the stop (1 ms); a pause that took longer may repeat what it took.
constexpr int kRepeatTolerance = kCountedRate / 1000;

// A stretch of heard frames whose numbers count up by one.
struct HeardRun {
  int64_t at = 0;     // heard frame index of its first frame
  int64_t first = 0;  // the number its first frame carries
  int64_t length = 0;
};

// The heard sound as silent frames before the first counted one, the
// counted runs, and any silent or foreign frames between or after them.
struct Heard {
  int64_t leading_silence = 0;
  std::vector<HeardRun> runs;
  std::vector<int64_t> gaps;  // silent or foreign frames after each run
};

Heard analyse(const test_pcm::Record& record) {
  Heard heard;
  const int64_t frames = record.frames();
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t n = counted_frame(record.heard[2 * i], record.heard[2 * i + 1]);
    if (n < 0) {
      if (heard.runs.empty())
        ++heard.leading_silence;
      else
        ++heard.gaps.back();
      continue;
    }
    HeardRun* last = heard.runs.empty() ? nullptr : &heard.runs.back();
    if (last && heard.gaps.back() == 0 && n == last->first + last->length) {
      ++last->length;
    } else {
      heard.runs.push_back({i, n, 1});
      heard.gaps.push_back(0);
    }
  }
  return heard;
}

// A tick as the test saw it run, and a picture as it saw it appear.
struct TickSeen {
  int64_t at_ns = 0;     // when the completion that ran it was dispatched
  int64_t position = 0;  // Kestrova_GetCurrentTime after it
  int item = -1;
};
struct Shown {
  int frame = -1;  // the source picture, 10 per second
  int64_t position = 0;
};

// Dispatches one waiting message of this thread: a completion runs one tick.
bool dispatch_one() {
  kplat::Message message;
  if (!kplat::peek_message(&message, kplat::kNoWindow, 0, 0, kplat::kPeekRemove)) return false;
  kplat::dispatch_message(message);
  return true;
}

class SoundTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = kestrova_test::make_temp_dir("sound");
    reset_render_ends();
    host_ = make_host_window(400, 300);
    ASSERT_NE(host_, kplat::kNoWindow);
  }
  void TearDown() override {
    Kestrova_Destory();
    pump();
    kplat::destroy_window(host_);
    device_.reset();
  }

  // Starts a preview of counted.mkv trims [start, end) (seconds) on the test device.
  void start(const std::vector<std::pair<double, double>>& trims, const test_pcm::Script& script = {}) {
    device_ = std::make_unique<test_pcm::TestPcm>(folder_, script);
    items_.clear();
    for (const auto& [from, to] : trims)
      items_.push_back(make_item("counted.mkv", static_cast<int64_t>(from * 1e6), static_cast<int64_t>(to * 1e6)));
    ASSERT_EQ(Kestrova_Render(items_.data(), host_, 400, 300, static_cast<int32_t>(items_.size()), 0, 0, 0), 0);
    Kestrova_SetMsgHWND(host_);
    ASSERT_NE(current().audio_render->waveout, 0u) << "the test device opens";
  }

  // Dispatches messages, noting every tick and every new picture, until
  // `done` or the deadline.
  bool play_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + kestrova_test::scaled(limit);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      play_step();
    }
    return true;
  }
  void play_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    play_until([end] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
  }
  // One waiting message dispatched, or a look at the picture and a short
  // sleep when none waits.
  void play_step() {
    const int64_t before = test_pcm::monotonic_ns();
    const auto [counter, item] = tick_mark();
    if (dispatch_one()) {
      const auto [counter_after, item_after] = tick_mark();
      if (counter_after != counter || item_after != item)
        ticks_.push_back({before, Kestrova_GetCurrentTime(), item_after});
      return;
    }
    kplat::PresentedPicture picture;
    if (kplat::latest_presented(main_view_window(), &picture) && picture.serial != serial_) {
      serial_ = picture.serial;
      shown_.push_back({frame_in(picture, 0, 50, 400, 200), Kestrova_GetCurrentTime()});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The tick count and the item, read under the lock a seek from another
  // thread changes them under.
  std::pair<int32_t, int32_t> tick_mark() {
    kestrova::ConverterObj& c = current();
    std::lock_guard state(c.state_lock);
    return {c.frame_counter, c.item_index};
  }
  // Calls a control on the preview's thread, or on a second host thread
  // while this one plays on.
  int32_t control(bool second_thread, const std::function<int32_t()>& call) {
    return second_thread ? call_on_second_thread(call, [this] { play_step(); }) : call();
  }
  bool play_to_end(std::chrono::milliseconds limit) {
    return play_until([] { return render_ends() > 0; }, limit);
  }
  // Waits until the render thread has shown what was asked of it, and
  // forgets the pictures seen so far.
  void settle() {
    kestrova::ConverterObj& c = current();
    ASSERT_TRUE(kestrova_test::wait_until([&] { return c.render_command.load() == 0; }, std::chrono::seconds(5)));
    { std::lock_guard pass(c.render_lock); }
    kplat::PresentedPicture picture;
    if (kplat::latest_presented(main_view_window(), &picture)) serial_ = picture.serial;
    shown_.clear();
  }

  // The source time (ms) of item `item` at output position `position`.
  double source_ms(int item, int64_t position) const {
    int64_t item_start = 0;
    for (int i = 0; i < item; ++i) item_start += items_[i].end_time - items_[i].start_time;
    return (position - item_start + items_[item].start_time) / 1000.0;
  }

  // Per item, the median of how far each tick's picture was ahead of the
  // sound heard as the tick began, in ms.
  std::vector<double> picture_leads(const test_pcm::Record& record) const {
    std::vector<std::vector<double>> leads(items_.size());
    for (const TickSeen& t : ticks_) {
      // The frame heard at that moment.
      int64_t lo = 0, hi = record.frames();
      while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (record.heard_ns(mid) <= t.at_ns)
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo == 0 || lo >= record.frames()) continue;
      const int64_t n = counted_frame(record.heard[2 * (lo - 1)], record.heard[2 * (lo - 1) + 1]);
      if (n < 0) continue;
      leads[t.item].push_back(source_ms(t.item, t.position) - n * 1000.0 / kCountedRate);
    }
    std::vector<double> medians;
    for (auto& l : leads) {
      if (l.empty()) continue;
      std::sort(l.begin(), l.end());
      medians.push_back(l[l.size() / 2]);
    }
    return medians;
  }

  std::string folder_;
  kplat::Window host_ = kplat::kNoWindow;
  std::unique_ptr<test_pcm::TestPcm> device_;
  std::vector<SourceItem> items_;  // read by the preview until TearDown
  std::vector<TickSeen> ticks_;
  std::vector<Shown> shown_;
  uint64_t serial_ = 0;
};

TEST_F(SoundTest, ItemsAreHeardWholeInStepWithThePicturesToTheEnd) {
  // Item lengths of whole tenths and not, starting at different numbers.
  start({{0.0, 1.0}, {2.0, 2.95}, {4.0, 5.0}, {6.0, 7.0}});
  ASSERT_TRUE(play_to_end(std::chrono::seconds(30)));
  const test_pcm::Record record = test_pcm::record();
  const Heard heard = analyse(record);

  EXPECT_EQ(heard.leading_silence, kTickFrames) << "one tick of silence at the start";
  ASSERT_EQ(heard.runs.size(), items_.size()) << "one unbroken stretch per item";
  for (size_t i = 0; i < heard.runs.size(); ++i) {
    const HeardRun& run = heard.runs[i];
    const int64_t start = items_[i].start_time * kCountedRate / 1000000;
    const int64_t length = (items_[i].end_time - items_[i].start_time) * kCountedRate / 1000000;
    // The decoder places an item's first sample within a millisecond.
    EXPECT_NEAR(run.first, start, kCountedRate / 1000) << "item " << i + 1 << " from its first sample";
    // Ticks of 100 ms from the item's start while they are not past its end:
    // a whole number of ticks, the item's length or up to a tick more.
    EXPECT_GE(run.length, length) << "item " << i + 1 << " heard whole";
    EXPECT_LE(run.length, length + kTickFrames) << "item " << i + 1;
    EXPECT_EQ(run.length % kTickFrames, 0) << "item " << i + 1;
    EXPECT_EQ(heard.gaps[i], 0) << "no silence after item " << i + 1;
    std::printf("item %zu: heard %.1f of %.1f ms, then %.1f ms of silence\n", i + 1, run.length * 1000.0 / kCountedRate,
                length * 1000.0 / kCountedRate, heard.gaps[i] * 1000.0 / kCountedRate);
  }

  const std::vector<double> leads = picture_leads(record);
  ASSERT_EQ(leads.size(), items_.size());
  for (size_t i = 0; i < leads.size(); ++i) std::printf("item %zu: the picture leads the sound by %.1f ms\n", i + 1, leads[i]);
  const auto [low, high] = std::minmax_element(leads.begin(), leads.end());
  // An added buffer would put each item a further 100 ms apart.
  EXPECT_LT(*high - *low, 50.0) << "sound and picture keep their distance across items";

  for (const TickSeen& t : ticks_) EXPECT_LE(t.position, Kestrova_GetDuration()) << "never past the end";
  EXPECT_LE(Kestrova_GetCurrentTime(), Kestrova_GetDuration());
  EXPECT_GT(Kestrova_GetCurrentTime(), Kestrova_GetDuration() - 100000) << "the last tick's picture";
  std::printf("under-runs: %d\n", record.underruns);
}

// FFmpeg estimates the length of estimated.aac from its bit rate at under
// 8 s of its 12 s: an item of the whole file, as a host makes it from the
// probed length, is heard to the file's end.
TEST_F(SoundTest, AWholeFileWhoseLengthFFmpegEstimatesIsHeardToItsEnd) {
  device_ = std::make_unique<test_pcm::TestPcm>(folder_);
  items_ = {make_item("estimated.aac", 0, 0)};
  items_[0].end_time = items_[0].media_info.duration;
  ASSERT_EQ(Kestrova_Render(items_.data(), host_, 400, 300, 1, 0, 0, 0), 0);
  Kestrova_SetMsgHWND(host_);
  ASSERT_TRUE(play_to_end(std::chrono::seconds(60)));
  const test_pcm::Record record = test_pcm::record();
  ASSERT_GT(record.rate, 0);
  // The file's sound has quiet noise throughout: its last sample frame
  // that is not silent is where it ended.
  int64_t last = -1;
  for (int64_t i = 0; i < record.frames(); ++i)
    for (int ch = 0; ch < record.channels; ++ch)
      if (record.heard[static_cast<size_t>(i * record.channels + ch)] != 0) last = i;
  const double tick = 0.1;  // the preview's first tick is silent
  EXPECT_NEAR(static_cast<double>(last) / record.rate - tick, 12.05, 0.15);
}

TEST_F(SoundTest, ResumeGoesOnAtTheFirstFrameNotHeard) {
  for (const bool can_pause : {true, false}) {
    SCOPED_TRACE(can_pause ? "hardware pause" : "no hardware pause");
    test_pcm::Script script;
    script.can_pause = can_pause;
    ticks_.clear();
    reset_render_ends();
    start({{0.0, 2.0}}, script);
    // A device without a pause plays on while the pause is being made: what
    // it plays in that time may come again, at least a millisecond's worth.
    int64_t may_repeat = kRepeatTolerance;
    for (const int64_t at : {400000, 1100000}) {
      ASSERT_TRUE(play_until([at] { return Kestrova_GetCurrentTime() >= at; }, std::chrono::seconds(10)));
      const auto pause_start = std::chrono::steady_clock::now();
      ASSERT_EQ(Kestrova_Pause(), 0);
      const auto pause_took = std::chrono::steady_clock::now() - pause_start;
      may_repeat = std::max<int64_t>(
          may_repeat, std::chrono::duration_cast<std::chrono::microseconds>(pause_took).count() * kCountedRate / 1000000 + 1);
      const int64_t paused_at = Kestrova_GetCurrentTime();
      const int64_t frames = test_pcm::record().frames();
      ASSERT_TRUE(play_until([] { return false; }, std::chrono::milliseconds(300)) == false);
      EXPECT_EQ(Kestrova_GetCurrentTime(), paused_at) << "paused, the position stays";
      EXPECT_LE(test_pcm::record().frames() - frames, kTickFrames / 10) << "paused, nothing more is heard";
      ASSERT_EQ(Kestrova_Resume(), 0);
    }
    ASSERT_TRUE(play_to_end(std::chrono::seconds(20)));
    const test_pcm::Record record = test_pcm::record();
    const Heard heard = analyse(record);
    ASSERT_FALSE(heard.runs.empty());
    EXPECT_EQ(heard.runs[0].first, 0);
    int64_t repeated = 0;
    for (size_t i = 1; i < heard.runs.size(); ++i) {
      const HeardRun& before = heard.runs[i - 1];
      EXPECT_EQ(heard.gaps[i - 1], 0);
      // The device plays on for the moment between the last position asked
      // and the stop: what it played then may come again, never more.
      const int64_t again = before.first + before.length - heard.runs[i].first;
      EXPECT_GE(again, 0) << "nothing left out";
      EXPECT_LE(again, may_repeat) << "nothing heard twice";
      repeated = std::max(repeated, again);
    }
    EXPECT_LE(heard.runs.size(), 3u) << "at most a break at each resume";
    std::printf("%s: at most %.3f ms heard again at a resume\n", can_pause ? "hardware pause" : "no hardware pause",
                repeated * 1000.0 / kCountedRate);
    EXPECT_GE(heard.runs.back().first + heard.runs.back().length, 2 * kCountedRate) << "heard to the end";
    if (can_pause)
      EXPECT_GE(record.pauses, 2) << "the device's own pause";
    else
      EXPECT_GE(record.drops, 2) << "a stop instead";
    Kestrova_Destory();
    pump();
    device_.reset();
  }
}

TEST_F(SoundTest, ASeekWhilePausedStaysWhereItPutTheList) {
  for (const bool second_thread : {false, true}) {
    SCOPED_TRACE(second_thread ? "seeks from a second thread" : "seeks on the preview's thread");
    ticks_.clear();
    start({{0.0, 3.0}, {3.0, 7.0}});
    ASSERT_TRUE(play_until([] { return Kestrova_GetCurrentTime() >= 500000; }, std::chrono::seconds(10)));
    ASSERT_EQ(Kestrova_Pause(), 0);
    // Item 2, then item 1.
    for (const int64_t target : {5000000, 1200000}) {
      ASSERT_EQ(control(second_thread, [target] { return Kestrova_RenderSeek(target); }), 0);
      settle();
      ticks_.clear();
      play_until([] { return false; }, std::chrono::milliseconds(500));
      EXPECT_TRUE(ticks_.empty()) << "paused, no tick runs";
      std::printf("%s: paused at %.2f s after a seek to %.2f s\n", second_thread ? "second thread" : "own thread",
                  Kestrova_GetCurrentTime() / 1e6, target / 1e6);
      EXPECT_EQ(Kestrova_GetCurrentTime(), target) << "paused, the position is the seek's";
      ASSERT_FALSE(shown_.empty()) << "the pause timer redraws";
      const int picture = static_cast<int>(target / 100000);  // the trims keep the source's times
      for (const Shown& s : shown_) EXPECT_EQ(s.frame, picture) << "the picture of the position, and it stays";
    }
    // Playing again: the next tick is the next tenth, none is left out.
    ASSERT_EQ(Kestrova_Resume(), 0);
    ASSERT_TRUE(play_until([&] { return !ticks_.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(ticks_.front().position, 1300000);
    Kestrova_Destory();
    pump();
    device_.reset();
  }
}

TEST_F(SoundTest, SeeksFromASecondThreadKeepThePictureAndTheSoundInStep) {
  constexpr int kSeeks = 5;
  for (const bool second_thread : {false, true}) {
    const char* caller = second_thread ? "second thread" : "own thread";
    SCOPED_TRACE(caller);
    ticks_.clear();
    start({{0.0, 8.0}});
    // How far the picture leads the sound before any seek.
    ASSERT_TRUE(play_until([] { return Kestrova_GetCurrentTime() >= 1000000; }, std::chrono::seconds(10)));
    const std::vector<double> first = picture_leads(test_pcm::record());
    ASSERT_EQ(first.size(), 1u);
    for (int seek = 1; seek <= kSeeks; ++seek) {
      const auto asked = std::chrono::steady_clock::now();
      ASSERT_EQ(control(second_thread, [] { return Kestrova_RenderSeek(0); }), 0);
      play_for(std::chrono::milliseconds(150));
      const int64_t position = Kestrova_GetCurrentTime();
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked).count();
      std::printf("%s: seek %d, %.2f s %.2f s later\n", caller, seek, position / 1e6, elapsed / 1e6);
      // The seek's picture, then at most the one of the silence queued before
      // it (at 0.15 s); never ahead of the time gone by (a busy machine may
      // keep this thread away longer).
      EXPECT_LE(position, std::max<int64_t>(100000, elapsed / 100000 * 100000)) << "seek " << seek;
      ticks_.clear();
      play_for(std::chrono::seconds(1));
      if (seek != 1 && seek != kSeeks) continue;
      const std::vector<double> now = picture_leads(test_pcm::record());
      ASSERT_EQ(now.size(), 1u);
      std::printf("%s: after %d seeks the sound is %.1f ms further behind the picture\n", caller, seek,
                  now[0] - first[0]);
      // One more buffer in flight would put it 100 ms further behind.
      EXPECT_LT(std::abs(now[0] - first[0]), 50.0) << "after " << seek << " seeks";
    }
    Kestrova_Destory();
    pump();
    device_.reset();
  }
}

TEST_F(SoundTest, ADeviceFailingMidPlayEndsTheSoundAndThePreviewGoesOn) {
  for (const int error : {EIO, ENODEV}) {
    SCOPED_TRACE(error);
    test_pcm::Script script;
    script.fail_after_frames = kCountedRate * 3 / 2;
    script.error = error;
    reset_render_ends();
    const size_t log_mark = log_text().size();
    start({{0.0, 3.0}}, script);
    ASSERT_TRUE(play_until([] { return test_pcm::record().failed; }, std::chrono::seconds(10)));
    ASSERT_TRUE(play_until([] { return !test_pcm::record().open; }, std::chrono::seconds(2)))
        << "the device is let go";
    const test_pcm::Record record = test_pcm::record();
    std::printf("error %d: the sound ended %.1f ms after the device failed\n", error,
                (record.closed_ns - record.failed_ns) / 1e6);
    ASSERT_TRUE(play_to_end(std::chrono::seconds(10))) << "the timer clock plays the rest";
    EXPECT_EQ(Kestrova_GetCurrentTime(), 3000000);
    const std::string log = log_text().substr(log_mark);
    EXPECT_EQ(count_of(log, kestrova::AUDIO_DEVICE_LOST_LOG), 1) << log;
    EXPECT_EQ(test_pcm::record().refused_opens, 0) << "a failed device is not tried again";
    Kestrova_Destory();
    pump();
    device_.reset();
  }
}

}  // namespace
