// Ending a preview: replacing it by a new preview or a conversion, a reset
// while completions wait, and a decoder that dies or stops under a running
// preview.
#include <gtest/gtest.h>
#include <signal.h>

#include "audio_render.h"
#include "child_watchdog.h"
#include "preview_harness.h"
#include "video_view.h"

using namespace preview_test;

namespace {

class ReplaceTest : public testing::Test {
 protected:
  void SetUp() override {
    kplat::test_audio_install(1);
    host_ = make_host_window(400, 300);
  }
  void TearDown() override {
    Kestrova_Destory();
    pump();
    kplat::destroy_window(host_);
    kplat::test_audio_remove();
  }

  // Starts a preview of v10.mkv and plays `ticks` ticks. The test's
  // reference keeps the converter readable after a replacement.
  std::shared_ptr<kestrova::ConverterObj> start(SourceItem* item, int ticks) {
    EXPECT_EQ(Kestrova_Render(item, host_, 400, 300, 1, 0, 0, 0), 0);
    std::shared_ptr<kestrova::ConverterObj> c = kestrova::global_converter_ref();
    while (c->frame_counter < ticks) {
      if (kplat::test_audio_complete(1) != 1) break;
      pump();
    }
    return c;
  }

  // Everything of a preview is gone from a replaced converter.
  static void expect_ended(const std::shared_ptr<kestrova::ConverterObj>& old, kplat::Window old_view) {
    EXPECT_EQ(old->stopped.load(), 1);
    EXPECT_FALSE(old->worker_thread.joinable());
    EXPECT_EQ(old->channel, nullptr);
    EXPECT_EQ(old->audio_render, nullptr);
    EXPECT_EQ(old->main_view, nullptr);
    EXPECT_FALSE(kplat::is_window(old_view));
  }

  kplat::Window host_ = kplat::kNoWindow;
  // The preview reads the host's items until TearDown resets it.
  SourceItem items_[2] = {};
};

TEST_F(ReplaceTest, NewPreviewLeavesNoStrayTickThreadOrChild) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& first = items_[0];
  items_[1] = make_item("v10.mkv", 1000000, 3000000);
  SourceItem& second = items_[1];
  std::shared_ptr<kestrova::ConverterObj> old = start(&first, 3);
  const kplat::Window old_view = main_view_window();
  const int threads_running = thread_count();
  EXPECT_EQ(running_decoders(), 1);
  // Completions of the old device wait in the queue while it is replaced.
  EXPECT_EQ(kplat::test_audio_complete(1), 1);
  const int writes = kplat::test_audio_state().writes;

  ASSERT_EQ(Kestrova_Render(&second, host_, 400, 300, 1, 0, 0, 0), 0);
  const std::shared_ptr<kestrova::ConverterObj> now = kestrova::global_converter_ref();
  ASSERT_NE(now, old);
  expect_ended(old, old_view);
  // Nothing runs on the replaced converter any more: it goes with the last
  // reference.
  const std::weak_ptr<kestrova::ConverterObj> replaced = old;
  old.reset();
  EXPECT_TRUE(replaced.expired());
  // The new preview wrote its priming silence and first chunk, nothing else.
  EXPECT_EQ(kplat::test_audio_state().writes, writes + 2);
  pump();
  EXPECT_EQ(now->frame_counter, 1) << "only the new preview's own buffers tick it";
  EXPECT_EQ(running_decoders(), 1);
  EXPECT_EQ(thread_count(), threads_running);

  kplat::PresentedPicture picture;
  ASSERT_TRUE(next_picture(main_view_window(), 0, &picture));
  EXPECT_EQ(frame_in(picture, 0, 50, 400, 200), 10);
}

TEST_F(ReplaceTest, ConversionReplacesARunningPreview) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  std::shared_ptr<kestrova::ConverterObj> old = start(&item, 2);
  const kplat::Window old_view = main_view_window();
  const int threads_running = thread_count();
  // A conversion without parameters fails after resetting the old converter.
  EXPECT_EQ(Kestrova_Convert(&item, 1, nullptr, 0, 0, 0, 0), -1);
  expect_ended(old, old_view);
  EXPECT_EQ(running_decoders(), 0);
  EXPECT_LE(thread_count(), threads_running - 1);
  EXPECT_EQ(kplat::test_audio_state().open_devices, 0);
  EXPECT_EQ(pump(), 0);
}

TEST_F(ReplaceTest, ResetWithCompletionsWaitingRunsNoTick) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  const std::shared_ptr<kestrova::ConverterObj> c = start(&item, 1);
  // Both queued buffers complete; their messages are not dispatched yet.
  EXPECT_EQ(kplat::test_audio_complete(2), 2);
  const int writes = kplat::test_audio_state().writes;
  EXPECT_EQ(Kestrova_Abort(), 0);
  EXPECT_EQ(kplat::test_audio_state().writes, writes) << "no tick ran during the reset";
  EXPECT_EQ(c->stopped.load(), 1);
  EXPECT_EQ(c->frame_counter, 0);
  EXPECT_EQ(c->channel, nullptr);
  EXPECT_EQ(kestrova::global_audio_render, nullptr);
  EXPECT_EQ(pump(), 0);
  EXPECT_EQ(Kestrova_Abort(), 0) << "a stopped preview is left alone";
}

TEST_F(ReplaceTest, DecoderDyingEndsTheTicksWaits) {
  items_[0] = make_item("v10.mkv", 0, 4000000);
  SourceItem& item = items_[0];
  const std::shared_ptr<kestrova::ConverterObj> c = start(&item, 2);
  signal_decoders(SIGKILL);
  // Past the pictures already queued, each tick waits for a picture that
  // never comes; the wait ends with the process and the last picture stays.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(kplat::test_audio_complete(1), 1);
    pump();
  }
  EXPECT_EQ(c->frame_counter, 32);
  EXPECT_EQ(running_decoders(), 0);
  kplat::PresentedPicture picture;
  ASSERT_TRUE(next_picture(main_view_window(), 0, &picture));
  EXPECT_GE(frame_in(picture, 0, 50, 400, 200), 0);
}

TEST_F(ReplaceTest, AStoppedDecoderIsKilledAfterTheWatchdogAndTheTickSaysSo) {
  items_[0] = make_item("v10.mkv", 0, 4000000);
  SourceItem& item = items_[0];
  const std::shared_ptr<kestrova::ConverterObj> c = start(&item, 2);
  kestrova::set_child_watchdog_for_testing(300);
  signal_decoders(SIGSTOP);
  // Past the pictures already queued, one tick waits a watchdog period; the
  // decoder is then killed and the ticks go on with the last picture.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(kplat::test_audio_complete(1), 1);
    pump();
  }
  kestrova::set_child_watchdog_for_testing(0);
  EXPECT_EQ(c->frame_counter, 32);
  EXPECT_EQ(running_decoders(), 0);
  EXPECT_EQ(count_of(log_text(), " *** Decoder of item 1 made no progress for 0.3 s, killed\n"), 1);
}

}  // namespace
