// A host that destroys its converter while a conversion of it runs on
// another of its threads: the destruction waits for the conversion call to
// return (nothing is freed under the running loop), an abort meanwhile ends
// the wait early, and a second destruction at the same moment, or one from
// the conversion's own end callback, leaves the converter freed once.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion_harness.h"
#include "media_fixtures.h"
#include "output_probe.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace conversion_test;
using kestrova_test::media::media_path;

constexpr auto kConversionLimit = 180s;
// Three 4 s items; twelve pictures give the shortest output of a sequence.
constexpr double kItemsSeconds = 12;
constexpr double kPicturesSeconds = 30;

enum class Source { kItems, kPictures };

// What the host's other threads do besides the main thread's destruction.
struct DestroyCase {
  const char* name;
  Source source;
  bool abort;              // a thread aborts the conversion at the same time
  bool second_destroy;     // a thread destroys the converter at the same time
  bool callback_destroys;  // the end callback destroys it as well
  int32_t status;          // the conversion's
};

const DestroyCase kDestroyCases[] = {
    {"items: the destruction waits for the end", Source::kItems, false, false, false, KESTROVA_OK},
    {"pictures: the destruction waits for the end", Source::kPictures, false, false, false, KESTROVA_OK},
    {"items: a thread aborts it meanwhile", Source::kItems, true, false, false, KESTROVA_ABORTED},
    {"items: two threads destroy it at once", Source::kItems, false, true, false, KESTROVA_OK},
    {"pictures: two threads destroy it at once", Source::kPictures, false, true, false, KESTROVA_OK},
    {"items: its end callback destroys it too", Source::kItems, false, false, true, KESTROVA_OK},
};

std::atomic<std::thread::id> destroying_callback_thread;
void destroy_in_end_callback(KestrovaConverter* converter) {
  destroying_callback_thread = std::this_thread::get_id();
  Kestrova_DestoryObj(converter);
}

TEST(DestroyDuringConversion, WaitsForTheConversionOnTheHostsOtherThread) {
  kestrova_test::TempDir dir;
  // Long enough to be running when the destruction comes. 160x120 from
  // 192x96: every round of the items runs the resize pass.
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=192x96", "-frames:v", "1", dir.file("p1.png")}));
  for (int k = 2; k <= 12; ++k)
    std::filesystem::copy_file(dir.file("p1.png"), dir.file("p" + std::to_string(k) + ".png"));
  const std::vector<SourceItem> items(3, make_item(media_path("v25.mkv"), 0, 4000000));
  const ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 12, 0);

  for (const DestroyCase& c : kDestroyCases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("out" + std::to_string(&c - kDestroyCases) + ".nut");
    CodecParameter params = make_params(out, 160, 120);
    if (c.source == Source::kPictures) params.disable_audio = 1;
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_NE(converter, nullptr);
    destroying_callback_thread = std::thread::id();

    std::atomic<bool> returned{false};
    std::atomic<int32_t> status{-2};
    std::thread host_thread([&] {
      status = c.source == Source::kItems
                   ? Kestrova_ConvertOnCurThread(converter, items.data(), 3, &params, 0, 0, 0, 0)
                   : Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params);
      returned = true;
    });
    const bool running = kestrova_test::wait_until(
        [&] { return returned || Kestrova_GetObjCurrentTime(converter) > 200000; }, kConversionLimit);
    // Read only while the conversion is known to hold the converter.
    const bool still_running = running && !returned && Kestrova_GetObjCurrentTime(converter) < 6000000;
    if (c.callback_destroys) Kestrova_ThreadConvertEndCallBack(converter, destroy_in_end_callback);

    std::thread other_thread;
    if (c.abort) other_thread = std::thread([converter] { EXPECT_EQ(Kestrova_AbortObj(converter), 0); });
    if (c.second_destroy) other_thread = std::thread([converter] { Kestrova_DestoryObj(converter); });
    kestrova_test::bounded_call([converter] { Kestrova_DestoryObj(converter); }, kConversionLimit,
                                "a destruction during a conversion");
    // Whatever the destruction waited for is over: the output is finished.
    const bool ended = kestrova_test::wait_until([&] { return returned.load(); }, 30s);
    if (other_thread.joinable()) other_thread.join();
    if (!ended) {
      ADD_FAILURE() << "the conversion call did not return";
      host_thread.detach();
      return;
    }
    host_thread.join();

    EXPECT_TRUE(still_running) << "the conversion ended before the destruction came: nothing was shown";
    EXPECT_EQ(status.load(), c.status) << log_since(0);
    if (c.callback_destroys) {
      EXPECT_NE(destroying_callback_thread.load(), std::thread::id()) << "the end callback was not called";
    }
    if (c.status == KESTROVA_OK) {
      const kestrova_test::media::MediaProbe probe = kestrova_test::media::probe_media(out);
      EXPECT_NEAR(probe.duration, c.source == Source::kItems ? kItemsSeconds : kPicturesSeconds, 0.2)
          << "the conversion was cut short";
    }
    EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, 10s)) << "a child is left";
  }
}

}  // namespace
