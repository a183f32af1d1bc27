// Relative paths through the API mean the host's working folder at the call
// (the children start from another folder), even when the host moves on to
// another folder while the job runs.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "conversion_harness.h"
#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using namespace std::chrono_literals;
using kestrova_test::media::media_path;

TEST(RelativePaths, ConversionReadsAndWritesInTheHostsFolder) {
  kestrova_test::TempDir dir;
  std::filesystem::copy_file(media_path("v25.mkv"), dir.file("clip.mkv"));
  kestrova_test::WorkingFolder here(dir.path());
  // Two items: the second one's decoder starts after the host has moved on.
  std::vector<SourceItem> items(2, make_item("clip.mkv", 0, 1000000));
  ASSERT_EQ(items[0].media_info.has_video, 1);
  CodecParameter params = make_params("out.nut", 64, 48);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  HostMovesOn host(here, converter, 200000);
  const int32_t status = kestrova_test::bounded_call(
      [&] { return Kestrova_ConvertOnCurThread(converter, items.data(), 2, &params, 0, 0, 0, 0); }, 60s,
      "a conversion");
  host.job_ended();
  Kestrova_DestoryObj(converter);
  EXPECT_EQ(status, KESTROVA_OK);
  const OutputMedia media = read_output(dir.file("out.nut"));
  EXPECT_EQ(media.pictures.size(), 50u);
}

TEST(RelativePaths, ProbeReadsTheHostsFileAndWritesItsThumbnailThere) {
  kestrova_test::TempDir dir;
  std::filesystem::copy_file(media_path("v25.mkv"), dir.file("clip.mkv"));
  kestrova_test::WorkingFolder here(dir.path());
  MediaInfo* info = nullptr;
  ASSERT_EQ(Kestrova_GetMediaInfo2(u"clip.mkv", u"thumb.bmp", &info, 0), 0);
  EXPECT_EQ(info->has_video, 1);
  EXPECT_EQ(std::string(info->thumbnail_path), kplat::canonical_path(dir.path()) + "/thumb.bmp");
  EXPECT_EQ(kestrova_test::read_file(dir.file("thumb.bmp")).substr(0, 2), "BM");
}

}  // namespace
