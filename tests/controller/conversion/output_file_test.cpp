// The output file of a running conversion: a link planted at a later
// segment's name is never written through, a second conversion never shares
// the file, and an output that is gone at the end is a failure. Each case
// holds the conversion's decoder stopped while it changes the world, so what
// the conversion meets does not depend on its speed.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// 30 s of numbered 192x96 pictures at 25 per second, made in `dir`.
constexpr int64_t kLongInputUs = 30000000;
std::string long_input(const kestrova_test::TempDir& dir) {
  const std::string path = dir.file("long.mkv");
  EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc=s=192x96:r=25:d=30", "-c:v", "ffv1", path}));
  return path;
}

// The decoder is held below this output time only: its ring holds less than
// a second of pictures, so up to here it is still decoding, far from the end
// of its 30 s item. A process near its end may be inside the leak check of a
// sanitized build, whose tracer a stop and a continue would leave waiting.
// On two busy cores a conversion has been seen 5 s ahead of the test.
constexpr int64_t kHoldBeforeUs = 20000000;

char process_state(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Starts the process-wide conversion of an item of the long input, stops
// its decoder (the conversion gets no further than the pictures already
// decoded), runs `meanwhile` with the output time at the hold, lets the
// decoder go on and returns the conversion's status once it has ended.
int32_t convert_holding_the_decoder(std::vector<SourceItem>& items, CodecParameter& params,
                                    const std::function<void(int64_t held_at_us)>& meanwhile) {
  if (Kestrova_Convert(items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0) != 0) return -100;
  int decoder = 0;
  EXPECT_TRUE(kestrova_test::wait_until([&] { return (decoder = child_named("zarnu")) != 0; }, 10s));
  const int64_t before = Kestrova_GetCurrentTime();
  EXPECT_LT(before, kHoldBeforeUs) << "the conversion outran the test";
  const bool held = decoder != 0 && before < kHoldBeforeUs && kill(decoder, SIGSTOP) == 0;
  if (held) {
    EXPECT_TRUE(kestrova_test::wait_until([&] { return process_state(decoder) == 'T'; }, 10s));
    meanwhile(Kestrova_GetCurrentTime());
    kill(decoder, SIGCONT);
  }
  int32_t status = KESTROVA_PENDING;
  EXPECT_TRUE(kestrova_test::wait_until([&] { return (status = Kestrova_GetConvertResult()) != KESTROVA_PENDING; },
                                        120s));
  Kestrova_Destory();
  EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, 10s));
  return status;
}

// A link to the item's own file, planted at the name of a segment the
// conversion cannot reach while its decoder is held: the encoder of that
// segment refuses to write through it, the item keeps its bytes and the
// conversion fails.
TEST(OutputFile, ALinkPlantedAtALaterSegmentsNameIsNotWrittenThrough) {
  kestrova_test::TempDir dir;
  const std::string input = long_input(dir);
  const std::string bytes = kestrova_test::read_file(input);
  std::vector<SourceItem> items = {make_item(input, 0, kLongInputUs)};
  CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
  params.segment_length = 1000000;
  const size_t log_start = log_size();
  int linked = -1;
  const int32_t status = convert_holding_the_decoder(items, params, [&](int64_t held_at_us) {
    // Less than a second of pictures is decoded ahead of the output time.
    linked = static_cast<int>(held_at_us / 1000000) + 2;
    fs::create_symlink(input, dir.file("out_" + std::to_string(linked) + ".nut"));
  });
  ASSERT_GE(linked, 2);
  const std::string link = dir.file("out_" + std::to_string(linked) + ".nut");
  const std::string log = log_since(log_start);
  EXPECT_EQ(status, KESTROVA_ERR_ENCODER) << log;
  EXPECT_NE(log.find(fs::path(link).filename().string() + "\": it is a link"), std::string::npos) << log;
  EXPECT_TRUE(kestrova_test::read_file(input) == bytes) << "the item's file was written";
  EXPECT_TRUE(fs::is_symlink(link));
  // The segment before it was written whole.
  EXPECT_EQ(read_output(dir.file("out_" + std::to_string(linked - 1) + ".nut")).pictures.size(), 25u);
}

// A second conversion to the output that a running one writes, in the same
// process: refused at its set-up; the first one's file is whole.
TEST(OutputFile, ASecondConversionToTheSameOutputIsRefused) {
  kestrova_test::TempDir dir;
  std::vector<SourceItem> items = {make_item(long_input(dir), 0, kLongInputUs)};
  CodecParameter params = make_params(dir.file("out.nut"), 192, 96);  // the pictures' own size
  const size_t log_start = log_size();
  int32_t second = 0;
  const int32_t first = convert_holding_the_decoder(items, params, [&](int64_t) {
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
  // Its own 30 s of pictures, not the second one's 1 s over them.
  const OutputMedia media = read_output(dir.file("out.nut"));
  EXPECT_TRUE(media.opened);
  EXPECT_EQ(media.pictures.size(), 750u);
  EXPECT_EQ(media.width, 192);
}

// The output's folder removed while the file is written: the encoder writes
// on into a file no name leads to, and the conversion must not say it wrote
// the output.
TEST(OutputFile, AnOutputWhoseFolderIsRemovedMidJobFails) {
  kestrova_test::TempDir dir;
  fs::create_directory(dir.file("sub"));
  std::vector<SourceItem> items = {make_item(long_input(dir), 0, kLongInputUs)};
  CodecParameter params = make_params(dir.file("sub/out.nut"), 64, 48);
  const size_t log_start = log_size();
  const int32_t status = convert_holding_the_decoder(items, params, [&](int64_t) {
    EXPECT_TRUE(fs::exists(dir.file("sub/out.nut")));
    fs::remove_all(dir.file("sub"));
  });
  const std::string log = log_since(log_start);
  EXPECT_EQ(status, KESTROVA_ERR_ENCODER) << log;
  EXPECT_NE(log.find("out.nut\" is no longer at its path"), std::string::npos) << log;
}

}  // namespace
