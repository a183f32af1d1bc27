// The entry's checks: what zarnu does with a bad command line or block.
#include <gtest/gtest.h>

#include <cstring>

#include "media_fixtures.h"
#include "test_support.h"
#include "zarnu_harness.h"

namespace {

using zarnu_test::ZarnuRun;
// Only the low 8 bits of an exit code reach the parent, so -1 arrives as 255.
constexpr int kExitFailure = 255;  // exit code -1 as the parent sees it
constexpr int kDeadlineMs = 20000;

// The code starts at -1000, which no process can exit with, so a wait that stores nothing cannot
// pass for an expected result.
int run_and_wait(ZarnuRun& run, const std::vector<std::string>& args) {
  EXPECT_TRUE(run.start_with(args));
  int code = -1000;
  EXPECT_TRUE(run.wait_exit(kDeadlineMs, &code));
  return code;
}

// BLOCK stands for the number of the run's real block. Most of these arguments are thus a valid
// handle with something wrong around it, and only strict parsing turns them down.
TEST(ZarnuEntry, BadCommandLinesLeaveTheBlockUntouched) {
  const std::vector<std::vector<std::string>> command_lines = {
      {}, {"BLOCK", "1"}, {"+BLOCK"}, {"BLOCK "}, {"-BLOCK"}, {"BLOCKx"}, {""}, {"99999999999"}};
  // Taken by value, because the placeholders are replaced in place below.
  for (auto args : command_lines) {
    ZarnuRun run;
    run.set_input(kestrova_test::media::media_path("v25.mkv"));
    run.block().mode = kestrova::MODE_PROBE;
    // A mark that must survive: input and mode are good, so a run that accepted the handle would
    // probe the file and overwrite it.
    run.block().exit_status = 5;
    for (auto& a : args) {
      auto at = a.find("BLOCK");
      // Only the five letters are replaced, so a sign, space or letter beside them stays in the
      // argument.
      if (at != std::string::npos) a.replace(at, 5, std::to_string(run.block_handle()));
    }
    EXPECT_EQ(run_and_wait(run, args), kExitFailure) << testing::PrintToString(args);
    EXPECT_EQ(run.block().exit_status, 5);
    EXPECT_EQ(run.block().media_info.probe_complete, 0);
  }
}

TEST(ZarnuEntry, RefusesHandlesThatAreNotAWholeBlock) {
  // A descriptor that is no mapping, and a mapping smaller than a block.
  const kplat::Event event = kplat::make_event(false, false);
  const kplat::SharedMemory small = kplat::make_shared_memory(100);
  const kplat::MappedView view(small, 0, 100);
  uint8_t* bytes = view.bytes();
  // A known pattern in the small mapping, compared at the end, shows that no run wrote to it.
  std::memset(bytes, 0xA5, 100);
  for (kplat::Handle h : {event.get(), small.get(), kplat::Handle{0}, kplat::Handle{1234}}) {
    kplat::SpawnRequest request;
    request.program = zarnu_test::zarnu_program();
    request.argv = {request.program, std::to_string(h)};
    // The number in argv means something to the child only if it holds the same descriptors, so
    // both are handed on to it.
    request.keep = {event, small};
    const kplat::Process process = kplat::spawn_process(request);
    ASSERT_TRUE(process);
    ASSERT_EQ(kplat::wait_one(process, kestrova_test::scaled_ms(kDeadlineMs)), 0);
    int code = 0;
    ASSERT_TRUE(kplat::process_exit_code(process, &code));
    EXPECT_EQ(code, kExitFailure) << "handle " << h;
  }
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0xA5);
}

// One row of the table: how the block is filled, and the exit code and status that must come out.
struct BlockCase {
  const char* name;
  int32_t block_size;
  int32_t mode;
  const char* input;  // a fixture name, or a literal path when it starts with '/'
  int preset_status;
  int expected_code;
  int expected_status;
};

TEST(ZarnuEntry, ExitCodeAndStatusTable) {
  // With a wrong size the preset 7 stays, as the block's layout is not to be relied on; once the
  // size is right, a failure is written as -1. Each preset differs from the status a written
  // result would have, so an untouched field cannot pass for one: 0 before failures, -1 before
  // successes.
  const BlockCase cases[] = {
      {"size 6227", 6227, kestrova::MODE_PROBE, "v25.mkv", 7, kExitFailure, 7},
      {"size 0", 0, kestrova::MODE_PROBE, "v25.mkv", 7, kExitFailure, 7},
      {"mode 5", 6228, 5, "v25.mkv", 0, kExitFailure, -1},
      {"playback mode", 6228, kestrova::MODE_PLAYBACK, "v25.mkv", 0, kExitFailure, -1},
      {"probe of a missing file", 6228, kestrova::MODE_PROBE, "/nonexistent/file.mkv", 0, kExitFailure, -1},
      {"probe of garbage", 6228, kestrova::MODE_PROBE, "garbage.bin", 0, kExitFailure, -1},
      {"probe of an empty file", 6228, kestrova::MODE_PROBE, "empty.mp4", 0, kExitFailure, -1},
      {"probe of a file without index", 6228, kestrova::MODE_PROBE, "truncated.mp4", 0, kExitFailure, -1},
      {"completed probe", 6228, kestrova::MODE_PROBE, "v25.mkv", -1, 0, 0},
      {"feed without rings", 6228, kestrova::MODE_FEED, "v25.mkv", -1, 0, kestrova::EXIT_STATUS_FEEDING},
      {"feed of a missing file", 6228, kestrova::MODE_FEED, "/nonexistent/file.mkv", 0, kExitFailure, -1},
  };
  for (const auto& c : cases) {
    ZarnuRun run;
    const std::string input = c.input[0] == '/' ? c.input : kestrova_test::media::media_path(c.input);
    run.set_input(input);
    run.block().block_size = c.block_size;
    run.block().mode = c.mode;
    run.block().exit_status = c.preset_status;
    // Set alike for every row, with a frame period of 1/25 s, so that rows differ only in what the
    // table names.
    run.block().audio_stream_index = 1;
    run.block().frame_period_num = 1;
    run.block().frame_period_den = 25;
    EXPECT_EQ(run_and_wait(run, {std::to_string(run.block_handle())}), c.expected_code) << c.name;
    EXPECT_EQ(run.block().exit_status, c.expected_status) << c.name;
  }
}

// The input cannot be opened, yet both rings must be marked as ended: a reader waiting on them
// learns only from there that nothing will come.
TEST(ZarnuEntry, FatalFailureEndsTheRingsItWasGiven) {
  ZarnuRun run;
  run.set_input("/nonexistent/file.mkv");
  run.add_video_ring(64, 48);
  run.add_audio_ring();
  run.block().sample_rate = 44100;
  run.block().channels = 2;
  EXPECT_EQ(run_and_wait(run, {std::to_string(run.block_handle())}), kExitFailure);
  EXPECT_EQ(run.block().exit_status, -1);
  EXPECT_EQ(run.video_ring()->end_of_stream, 1);
  EXPECT_EQ(run.audio_ring()->end_of_stream, 1);
}

TEST(ZarnuEntry, OpensLocalFilesOnly) {
  // Protocol names in the path are not followed: the name is a file name.
  for (std::string prefix : {"concat:", "subfile:", "file:", "pipe:"}) {
    ZarnuRun run;
    // The part after the prefix is a real fixture, so FFmpeg following "file:" or "concat:" would
    // open it and the probe would succeed. Taken as a plain name, the whole string is a file that
    // does not exist.
    run.set_input(prefix + kestrova_test::media::media_path("v25.mkv"));
    run.block().mode = kestrova::MODE_PROBE;
    EXPECT_EQ(run_and_wait(run, {std::to_string(run.block_handle())}), kExitFailure) << prefix;
    EXPECT_EQ(run.block().exit_status, -1) << prefix;
  }
}

}  // namespace
