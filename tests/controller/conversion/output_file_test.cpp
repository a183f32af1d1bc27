// The output file of a running conversion: a link planted at a later
// segment's name is never written through, a second conversion never shares
// the file, and an output that is gone at the end is a failure. Each case
// holds the first encoder stopped while it changes the world, so what the
// conversion meets does not depend on its speed.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "conversion_harness.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace conversion_test;
using namespace std::chrono_literals;
using kestrova_test::media::media_path;

// Starts the process-wide conversion, runs `meanwhile` while its encoder is
// stopped (the conversion cannot get past what its rings hold), lets it go
// on and returns the conversion's status once it has ended.
int32_t convert_holding_the_encoder(std::vector<SourceItem>& items, CodecParameter& params,
                                    const std::function<void()>& meanwhile) {
  if (Kestrova_Convert(items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0) != 0) return -100;
  const int encoder = child_named("velto");
  EXPECT_NE(encoder, 0);
  const bool held = encoder != 0 && kill(encoder, SIGSTOP) == 0;
  meanwhile();
  if (held) kill(encoder, SIGCONT);
  int32_t status = KESTROVA_PENDING;
  EXPECT_TRUE(kestrova_test::wait_until([&] { return (status = Kestrova_GetConvertResult()) != KESTROVA_PENDING; },
                                        120s));
  Kestrova_Destory();
  EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, 10s));
  return status;
}

// A link to the item's own file, planted at the name of segment 2 while
// segment 0 is written: the encoder of segment 2 refuses to write through
// it, the item keeps its bytes and the conversion fails.
TEST(OutputFile, ALinkPlantedAtALaterSegmentsNameIsNotWrittenThrough) {
  kestrova_test::TempDir dir;
  const std::string input = dir.file("in.mkv");
  fs::copy_file(media_path("v25.mkv"), input);
  const std::string bytes = kestrova_test::read_file(input);
  std::vector<SourceItem> items = {make_item(input, 0, 4000000)};
  CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
  params.segment_length = 1000000;
  const size_t log_start = log_size();
  const int32_t status =
      convert_holding_the_encoder(items, params, [&] { fs::create_symlink(input, dir.file("out_2.nut")); });
  const std::string log = log_since(log_start);
  EXPECT_EQ(status, KESTROVA_ERR_ENCODER) << log;
  EXPECT_NE(log.find("out_2.nut\": it is a link"), std::string::npos) << log;
  EXPECT_TRUE(kestrova_test::read_file(input) == bytes) << "the item's file was written";
  EXPECT_TRUE(fs::is_symlink(dir.file("out_2.nut")));
  // The segments before it were written whole.
  EXPECT_EQ(read_output(dir.file("out_1.nut")).pictures.size(), 25u);
}

// A second conversion to the output that a running one writes, in the same
// process: refused at its set-up; the first one's file is whole.
TEST(OutputFile, ASecondConversionToTheSameOutputIsRefused) {
  kestrova_test::TempDir dir;
  std::vector<SourceItem> items = {make_item(media_path("v25.mkv"), 0, 2000000)};
  CodecParameter params = make_params(dir.file("out.nut"), 192, 96);  // the pictures' own size
  const size_t log_start = log_size();
  int32_t second = 0;
  const int32_t first = convert_holding_the_encoder(items, params, [&] {
    std::vector<SourceItem> other = {make_item(media_path("v10.mkv"), 0, 1000000)};
    CodecParameter same = make_params(dir.file("out.nut"), 64, 48);
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    second = kestrova_test::bounded_call(
        [&] { return Kestrova_ConvertOnCurThread(converter, other.data(), 1, &same, 0, 0, 0, 0); }, 60s,
        "the second conversion");
    Kestrova_DestoryObj(converter);
  });
  const std::string log = log_since(log_start);
  EXPECT_EQ(second, KESTROVA_FAILED) << log;
  EXPECT_NE(log.find("out.nut: another conversion writes it"), std::string::npos) << log;
  EXPECT_EQ(first, KESTROVA_OK) << log;
  // Its own 2 s of pictures, not the second one's 1 s over them.
  const OutputMedia media = read_output(dir.file("out.nut"));
  EXPECT_TRUE(media.opened);
  EXPECT_EQ(media.pictures.size(), 50u);
  EXPECT_EQ(media.width, 192);
}

// The output's folder removed while the file is written: the encoder writes
// on into a file no name leads to, and the conversion must not say it wrote
// the output.
TEST(OutputFile, AnOutputWhoseFolderIsRemovedMidJobFails) {
  kestrova_test::TempDir dir;
  fs::create_directory(dir.file("sub"));
  std::vector<SourceItem> items = {make_item(media_path("v25.mkv"), 0, 2000000)};
  CodecParameter params = make_params(dir.file("sub/out.nut"), 64, 48);
  const size_t log_start = log_size();
  const int32_t status = convert_holding_the_encoder(items, params, [&] {
    EXPECT_TRUE(fs::exists(dir.file("sub/out.nut")));
    fs::remove_all(dir.file("sub"));
  });
  const std::string log = log_since(log_start);
  EXPECT_EQ(status, KESTROVA_ERR_ENCODER) << log;
  EXPECT_NE(log.find("out.nut\" is no longer at its path"), std::string::npos) << log;
}

}  // namespace
