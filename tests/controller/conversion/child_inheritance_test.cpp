// What the children of a conversion hold: no descriptor of the library's log
// (a decoder fed hostile media could otherwise write lines the host shows as
// a cause); the encoder's own lines still reach the log through the library.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "conversion_harness.h"
#include "kernel/kernel.h"
#include "log.h"
#include "media_fixtures.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using namespace std::chrono_literals;
using kestrova_test::media::media_path;

// The files that process `pid` holds open, as their resolved paths.
std::vector<std::string> open_files(int pid) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) files.push_back(target.string());
  }
  return files;
}

TEST(ChildInheritance, NoChildHoldsTheLogYetTheEncodersLinesReachIt) {
  kestrova_test::TempDir dir;
  // Long enough that both children are seen running.
  std::vector<SourceItem> items(4, make_item(media_path("v25.mkv"), 0, 4000000));
  CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
  const std::string log = kplat::canonical_path(kestrova::log_path());
  ASSERT_FALSE(log.empty());
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  std::atomic<bool> done{false};
  std::thread conversion([&] {
    Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0);
    done = true;
  });
  int decoder = 0, encoder = 0;
  EXPECT_TRUE(kestrova_test::wait_until(
      [&] {
        decoder = child_named("zarnu");
        encoder = child_named("velto");
        return done || (decoder != 0 && encoder != 0);
      },
      30s));
  for (int pid : {decoder, encoder}) {
    if (pid == 0) continue;
    for (const std::string& file : open_files(pid)) EXPECT_NE(file, log) << "child " << pid;
  }
  EXPECT_NE(decoder, 0);
  EXPECT_NE(encoder, 0);
  Kestrova_AbortObj(converter);
  EXPECT_TRUE(kestrova_test::wait_until([&] { return done.load(); }, 60s));
  conversion.join();
  Kestrova_DestoryObj(converter);

  // The encoder's own words come through the library, before its verdict.
  items.resize(1);
  kplat::copy_utf16(params.video_codec, 66, u"no-such-codec");
  const size_t start = log_size();
  converter = Kestrova_CreateConverterObj();
  const int32_t status = kestrova_test::bounded_call(
      [&] { return Kestrova_ConvertOnCurThread(converter, items.data(), 1, &params, 0, 0, 0, 0); }, 60s,
      "a conversion");
  Kestrova_DestoryObj(converter);
  const std::string text = log_since(start);
  EXPECT_EQ(status, KESTROVA_ERR_ENCODER) << text;
  const size_t own = text.find(" *** velto: ");
  const size_t verdict = text.find(" *** Encoder exited with code 1\n");
  ASSERT_NE(own, std::string::npos) << text;
  EXPECT_LT(own, verdict) << text;
}

}  // namespace
