// A long-running host: many probes, conversions and previews in one process
// leave no descriptor, child process or memory behind.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/kernel.h"
#include "library_support.h"
#include "media_fixtures.h"
#include "preview_harness.h"
#include "test_support.h"

namespace {

// How many of each a round runs.
struct Round {
  int probes, conversions, previews;
};

// The first round makes what lives for the whole process (the log, the
// generated media, the window and audio layers, allocator arenas); the
// measured one repeats enough that anything kept per item shows. A
// sanitized build runs several times slower and checks memory with its leak
// checker instead of the figures below, so its measured round is shorter:
// one kept descriptor or child still shows after any number of rounds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr Round kFirstRound = {20, 2, 4};
constexpr Round kMeasuredRound = kSanitized ? Round{20, 3, 6} : Round{200, 12, 30};

// What the process holds at one moment.
struct Holdings {
  int descriptors = 0;
  int children = 0;
  int64_t resident_kb = 0;
  int64_t heap_in_use = 0;  // bytes handed out by malloc
};

int64_t resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

Holdings holdings() {
  // Free pages the allocator keeps cached are handed back first: what stays
  // resident is what the program holds.
  malloc_trim(0);
  Holdings h;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++h.descriptors;
  h.children = static_cast<int>(kestrova_test::child_processes().size());
  h.resident_kb = resident_kb();
  h.heap_in_use = static_cast<int64_t>(mallinfo2().uordblks);
  return h;
}

class LongRunTest : public testing::Test {
 protected:
  void SetUp() override {
    kplat::test_audio_install(1);
    host_ = preview_test::make_host_window(320, 240);
    ASSERT_NE(host_, kplat::kNoWindow);
    clip_ = kestrova_test::media::media_path("v10.mkv");
  }
  void TearDown() override {
    Kestrova_Destory();
    preview_test::pump();
    kplat::destroy_window(host_);
    kplat::test_audio_remove();
  }

  void probe() {
    MediaInfo* info = nullptr;
    const std::u16string path = kplat::utf8_to_utf16(clip_);
    ASSERT_EQ(Kestrova_GetMediaInfo(reinterpret_cast<const kestrova_char16*>(path.c_str()), nullptr, &info, 0), 0);
    ASSERT_EQ(info->width, 192);
  }

  // A short conversion on the process-wide converter's thread (each one
  // replaces the previous converter), waited for through its end message.
  void convert_threaded() {
    SourceItem item = kestrova_test::make_item(clip_, 0, 200000);
    CodecParameter params = kestrova_test::make_params(dir_.file("threaded.nut"), 64, 48);
    const kplat::Window notify = kestrova_test::make_notify_window();
    ASSERT_EQ(Kestrova_Convert(&item, 1, &params, 0, 0, 0, notify), 0);
    int ends = 0;
    kestrova_test::wait_until([&] { return (ends += kestrova_test::count_messages(notify, MSG_CONVERT_END)) > 0; },
                              std::chrono::seconds(60));
    EXPECT_EQ(ends, 1);
    kplat::destroy_window(notify);
  }

  // A short conversion on a host's own converter, then the converter goes.
  void convert_on_caller() {
    SourceItem item = kestrova_test::make_item(clip_, 0, 200000);
    CodecParameter params = kestrova_test::make_params(dir_.file("caller.nut"), 64, 48);
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), 0);
    Kestrova_DestoryObj(converter);
  }

  // A preview that plays two ticks; the next one replaces it.
  void preview() {
    item_ = preview_test::make_item("v10.mkv", 0, 1000000);
    ASSERT_EQ(Kestrova_Render(&item_, host_, 320, 240, 1, 0, 0, 0), 0);
    for (int tick = 0; tick < 2; ++tick) {
      ASSERT_EQ(kplat::test_audio_complete(1), 1);
      preview_test::pump();
    }
  }

  void round(const Round& r) {
    for (int i = 0; i < r.probes; ++i) ASSERT_NO_FATAL_FAILURE(probe());
    for (int i = 0; i < r.conversions; ++i) {
      ASSERT_NO_FATAL_FAILURE(convert_threaded());
      ASSERT_NO_FATAL_FAILURE(convert_on_caller());
    }
    for (int i = 0; i < r.previews; ++i) ASSERT_NO_FATAL_FAILURE(preview());
    Kestrova_Destory();
    preview_test::pump();
    // The test device's record of every byte played is the test's memory,
    // not the library's.
    kplat::test_audio_install(1);
  }

  kestrova_test::TempDir dir_;
  kplat::Window host_ = kplat::kNoWindow;
  std::string clip_;
  SourceItem item_ = {};  // the preview reads it until it is replaced or reset
};

TEST_F(LongRunTest, ProbesConversionsAndPreviewsLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(round(kFirstRound));
  const Holdings before = holdings();
  ASSERT_NO_FATAL_FAILURE(round(kMeasuredRound));
  const Holdings after = holdings();
  std::printf("measured round: %d probes, %d conversions on the converter's thread and %d on the caller's, "
              "%d previews%s\n",
              kMeasuredRound.probes, kMeasuredRound.conversions, kMeasuredRound.conversions, kMeasuredRound.previews,
              kSanitized ? " (the shorter round of a sanitized build)" : "");
  std::printf("heap %+lld bytes, resident %+lld kB\n", static_cast<long long>(after.heap_in_use - before.heap_in_use),
              static_cast<long long>(after.resident_kb - before.resident_kb));

  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.children, 0);
  if (kSanitized) return;
  // (Sanitizers keep freed memory aside and count it as their own: under
  // them the leak checker stands in for these figures.)
  // Each replaced converter once kept about 10 kB and each preview about
  // 13 kB: these 12 replacing conversions and 30 previews would add 500 kB.
  EXPECT_LT(after.heap_in_use - before.heap_in_use, 128 * 1024) << "malloc'd bytes in use";
  // Resident memory also moves with the allocator's caches and arenas.
  EXPECT_LT(after.resident_kb - before.resident_kb, 384) << "resident kB";
}

}  // namespace
