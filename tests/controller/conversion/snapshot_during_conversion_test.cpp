// Snapshots taken by a host thread while the process-wide conversion reads
// its pictures and changes items: every snapshot is a whole picture of one
// item, never one read from a buffer that the conversion replaced.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "conversion_harness.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using namespace std::chrono_literals;

// A short clip of one colour in the given size, without sound.
std::string clip(const kestrova_test::TempDir& dir, const std::string& name, const std::string& size) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=green:s=" + size + ":r=25:d=0.5", "-c:v", "rawvideo",
                          "-pix_fmt", "bgra", path}));
  return path;
}

TEST(SnapshotDuringConversion, ACopyIsAlwaysAWholePictureOfOneItem) {
  kestrova_test::TempDir dir;
  const std::string small = clip(dir, "small.nut", "64x48"), large = clip(dir, "large.nut", "320x160");
  // Items of two picture sizes in turn, some with an effect, each 0.2 s:
  // the conversion replaces its picture buffer at every change.
  std::vector<SourceItem> items;
  for (int i = 0; i < 12; ++i) {
    SourceItem item = make_item(i % 2 ? large : small, 0, 200000);
    item.disable_audio = 1;
    item.flip1 = i % 3 == 0 ? 1 : 0;
    items.push_back(item);
  }
  CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
  params.disable_audio = 1;
  ASSERT_EQ(Kestrova_Convert(items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0), 0);

  std::set<std::pair<int, int>> sizes;
  int taken = 0;
  const bool ended = kestrova_test::wait_until(
      [&] {
        unsigned char* pixels = nullptr;
        int32_t width = 0, height = 0, stride = 0, reserved = 0;
        if (Kestrova_GetCurrentBitmap(&pixels, &width, &height, &stride, &reserved) == 0) {
          ++taken;
          sizes.insert({width, height});
          EXPECT_EQ(stride, width * 4);
          // One item's picture, green, or black before its first picture
          // arrives: its first and last pixels agree.
          const unsigned char* last = pixels + static_cast<size_t>(height - 1) * stride + (width - 1) * 4;
          EXPECT_EQ(std::memcmp(pixels, last, 3), 0);
          EXPECT_TRUE(last[1] == 0 || std::abs(last[1] - 128) < 8) << int{last[1]};
        }
        return Kestrova_GetConvertResult() != KESTROVA_PENDING;
      },
      std::chrono::seconds(120), std::chrono::milliseconds(1));
  ASSERT_TRUE(ended);
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_OK);
  EXPECT_GT(taken, 0);
  for (const auto& [width, height] : sizes)
    EXPECT_TRUE((width == 64 && height == 48) || (width == 320 && height == 160)) << width << "x" << height;
  Kestrova_Destory();
}

// A host thread that takes snapshots without pause, each with a heavy
// effect to run: the conversion still comes to its end, and an abort still
// returns. Bounded, so a conversion held up behind the snapshots fails.
TEST(SnapshotDuringConversion, APollingHostThreadHoldsUpNeitherTheConversionNorItsAbort) {
  kestrova_test::TempDir dir;
  const std::string picture = clip(dir, "picture.nut", "320x240");
  struct Case {
    const char* name;
    int items;   // of 0.5 s each
    bool abort;  // by the host, once a second has been converted
  };
  const Case cases[] = {{"to its end", 6, false}, {"aborted", 40, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<SourceItem> items;
    for (int i = 0; i < k.items; ++i) {
      SourceItem item = make_item(picture, 0, 500000);
      item.disable_audio = 1;
      item.effect_level = 60;  // a wide blur: long work per snapshot
      items.push_back(item);
    }
    CodecParameter params = make_params(dir.file("out.nut"), 320, 240);
    params.disable_audio = 1;
    ASSERT_EQ(Kestrova_Convert(items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0), 0);
    auto host_thread = std::make_unique<kestrova_test::SnapshotPoller>();
    if (k.abort) {
      EXPECT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetCurrentTime() >= 1000000; }, 120s));
      EXPECT_EQ(kestrova_test::bounded_call(Kestrova_Abort, 120s, "an abort beside a snapshot thread"), 0);
    }
    const bool ended =
        kestrova_test::wait_until([] { return Kestrova_GetConvertResult() != KESTROVA_PENDING; }, 120s);
    const int taken = host_thread->taken();
    host_thread.reset();
    ASSERT_TRUE(ended) << "the conversion made " << Kestrova_GetCurrentTime() << " us beside " << taken
                       << " snapshots";
    EXPECT_EQ(Kestrova_GetConvertResult(), k.abort ? KESTROVA_ABORTED : KESTROVA_OK);
    EXPECT_GT(taken, 0);
    Kestrova_Destory();
  }
}

}  // namespace
