// A host that destroys, resets or replaces a converter from inside that
// converter's own end callback: the loop calling it finishes safely, leaves
// no child behind, and a replaced converter is freed once its thread ends.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "conversion_harness.h"
#include "converter.h"
#include "media_fixtures.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using kestrova_test::media::media_path;

constexpr auto kDeadline = std::chrono::seconds(120);

std::atomic<std::thread::id> callback_thread;

void destroy_own_converter(KestrovaConverter* converter) {
  callback_thread = std::this_thread::get_id();
  Kestrova_DestoryObj(converter);
}

TEST(EndCallbackOwnership, HostConverterDestroyedInItsOwnCallbackOnTheCallersThread) {
  kestrova_test::TempDir dir;
  SourceItem item = make_item(media_path("v25.mkv"), 0, 4000000);
  CodecParameter params = make_params(dir.file("own.nut"), 64, 48);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  callback_thread = std::thread::id();
  // The callback can only be set once the set-up has run.
  std::thread setter([converter] {
    kestrova_test::wait_until([&] { return Kestrova_GetObjDuration(converter) > 0; }, kDeadline);
    Kestrova_ThreadConvertEndCallBack(converter, destroy_own_converter);
  });
  ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), 0);
  setter.join();
  // Had the conversion ended before the callback was set, the callback ran
  // on the setter's thread instead, and this test showed nothing.
  EXPECT_EQ(callback_thread.load(), std::this_thread::get_id());
  EXPECT_TRUE(child_processes().empty());
}

std::atomic<int> callbacks{0};
void reset_own_converter() {
  ++callbacks;
  callback_thread = std::this_thread::get_id();
  Kestrova_Destory();
}
void replace_own_converter() {
  ++callbacks;
  callback_thread = std::this_thread::get_id();
  // Puts a new process-wide converter in place, then refuses the empty list
  // (a refused preview would leave the running converter in place).
  CodecParameter params = make_params("/nowhere.nut", 64, 48);
  EXPECT_EQ(Kestrova_Convert(nullptr, 0, &params, 0, 0, 0, 0), KESTROVA_FAILED);
}

TEST(EndCallbackOwnership, ProcessWideConverterResetOrReplacedInItsOwnCallback) {
  kestrova_test::TempDir dir;
  EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", dir.file("p1.png")}));
  struct Case {
    const char* name;
    bool pictures;
    void (*callback)();
    bool replaced;
  };
  const Case cases[] = {
      {"items, reset", false, reset_own_converter, false},
      {"items, replaced", false, replace_own_converter, true},
      {"pictures, reset", true, reset_own_converter, false},
      {"pictures, replaced", true, replace_own_converter, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceItem item = make_item(media_path("v25.mkv"), 0, 4000000);
    ImageSequence sequence;
    std::memset(&sequence, 0, sizeof sequence);
    sequence.picture_period_num = 1;
    sequence.picture_period_den = 1;
    sequence.first_number = 1;
    sequence.picture_count = 4;
    sequence.loop = 1;
    std::strncpy(sequence.name_pattern, dir.file("p%d.png").c_str(), sizeof sequence.name_pattern - 1);
    sequence.audio_item.disable_audio = 1;
    CodecParameter params = make_params(dir.file("global.nut"), 64, 48);
    const kplat::Window notify = make_notify_window();
    callbacks = 0;
    callback_thread = std::thread::id();

    if (c.pictures)
      ASSERT_EQ(Kestrova_ConvertFromImage(sequence, &params, 0, 0, 0, notify), 0);
    else
      ASSERT_EQ(Kestrova_Convert(&item, 1, &params, 0, 0, 0, notify), 0);
    std::weak_ptr<kestrova::ConverterObj> running = kestrova::global_converter_ref();
    Kestrova_ConvertEndCallBack(c.callback);
    ASSERT_TRUE(kestrova_test::wait_until([&] { return count_messages(notify, MSG_CONVERT_END) == 1; }, kDeadline));
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_NE(callback_thread.load(), std::this_thread::get_id()) << "the conversion ended before the callback was set";
    if (c.replaced) {
      // Nothing runs on it once its thread has returned.
      EXPECT_TRUE(kestrova_test::wait_until([&] { return running.expired(); }, kDeadline));
      EXPECT_NE(kestrova::global_converter_ref(), running.lock());
    } else {
      EXPECT_EQ(kestrova::global_converter_ref(), running.lock());
    }
    // The next reset waits for whatever of the thread is left.
    Kestrova_Destory();
    EXPECT_TRUE(child_processes().empty());
    kplat::destroy_window(notify);
  }
}

}  // namespace
