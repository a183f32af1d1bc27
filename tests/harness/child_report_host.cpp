// Tests that start the faulty child and, as a test that expects its child to
// fail or kills it would, check nothing of what the child said: only the
// report collection can fail them. child_reports_test.cpp runs them one at a
// time and checks how each ends; ctest does not run this program itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "decoder_channel.h"
#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "piped_process.h"
#include "shm_rings.h"
#include "test_support.h"
#ifdef KESTROVA_ZARNU_RUN_CHECKS
#include "zarnu_harness.h"
#endif

namespace {

std::string faulty_child() { return kestrova_test::program_folder() + "/faulty_child"; }

// Started as the library starts zarnu and velto: no standard streams.
kplat::Process start_like_the_library(const std::string& mode, const std::string& ready_file = "") {
  kplat::SpawnRequest request;
  request.program = faulty_child();
  request.argv = {request.program, mode};
  if (!ready_file.empty()) request.argv.push_back(ready_file);
  return kplat::spawn_process(request);
}

void wait_for_end(const kplat::Process& child) {
  EXPECT_EQ(kplat::wait_one(child, kestrova_test::scaled_ms(30000)), 0) << "the child did not end in time";
}

// Starts the child in `mode`, waits until it is ready (or ended), kills it.
void start_and_kill(const std::string& mode) {
  kestrova_test::TempDir dir;
  const std::string ready = dir.file("ready");
  const kplat::Process child = start_like_the_library(mode, ready);
  ASSERT_TRUE(child);
  kestrova_test::wait_until(
      [&] { return std::filesystem::exists(ready) || kplat::wait_one(child, 0) == 0; }, std::chrono::seconds(30));
  kplat::process_terminate(child);
  wait_for_end(child);
}

TEST(FaultyChild, ReadsOutOfBounds) {
  const kplat::Process child = start_like_the_library("overflow");
  ASSERT_TRUE(child);
  wait_for_end(child);
}

TEST(FaultyChild, LeaksAtItsEnd) {
  const kplat::Process child = start_like_the_library("leak");
  ASSERT_TRUE(child);
  wait_for_end(child);
}

TEST(FaultyChild, ReadsOutOfBoundsWithPipes) {
  kestrova_test::Process child(kestrova_test::program_folder(), {faulty_child(), "overflow"});
  EXPECT_NE(child.finish(std::chrono::seconds(30)), -1);
}

TEST(FaultyChild, ReportsThenIsKilled) { start_and_kill("ub-then-wait"); }

TEST(FaultyChild, IsKilled) { start_and_kill("wait"); }

// Ended as a decoder whose channel is closed: the end of its channel ends
// its step, and the close waits a little for it to exit before the kill.
TEST(FaultyChild, LeaksInAStepEndedAsADecoderIs) {
  kestrova_test::TempDir dir;
  const std::string ready = dir.file("ready");
  kplat::Handle read_end = kplat::kNoHandle;
  kplat::Handle write_end = kplat::kNoHandle;
  ASSERT_TRUE(kplat::pipe_create(&read_end, &write_end));
  const kplat::Descriptor channel_end(read_end);
  kplat::Descriptor channel(write_end);
  kplat::SpawnRequest request;
  request.program = faulty_child();
  request.argv = {request.program, "leak-feeding", ready, std::to_string(read_end)};
  request.keep = {read_end};
  kestrova::DecoderProcess child;
  child.process = kplat::spawn_process(request);
  ASSERT_TRUE(child.process);
  kestrova_test::wait_until(
      [&] { return std::filesystem::exists(ready) || kplat::wait_one(child.process, 0) == 0; },
      std::chrono::seconds(30));
  channel.reset();
  kestrova::close_decoder_process(child, kestrova::DECODER_OWN_END_MS);
}

#ifdef KESTROVA_ZARNU_RUN_CHECKS
// Started and ended as the decoder's tests start and end zarnu: its rings
// closed when the run ends, then `own_end_ms` (0: the harness's own bound)
// to end by itself.
void run_as_zarnu(const std::string& mode, int own_end_ms = 0) {
  kestrova_test::TempDir dir;
  const std::string ready = dir.file("ready");
  zarnu_test::ZarnuRun run;
  run.add_video_ring(16, 16);
  if (own_end_ms) run.set_own_end_ms(own_end_ms);
  ASSERT_TRUE(run.start_program(faulty_child(), {mode, ready, std::to_string(run.block().video_ring_handle)}));
  kestrova_test::wait_until([&] { return std::filesystem::exists(ready) || !run.running(); },
                            std::chrono::seconds(30));
}

TEST(FaultyChild, LeaksInAFeedEndedAsZarnuIs) { run_as_zarnu("leak-feeding-ring"); }

TEST(FaultyChild, OutlivesTheEndOfAZarnuRun) { run_as_zarnu("wait", 300); }

TEST(FaultyChild, EndsWithACodeZarnuNeverGives) { run_as_zarnu("exit-2"); }
#endif

TEST(FaultyChild, EndsCleanly) {
  const kplat::Process child = start_like_the_library("clean");
  ASSERT_TRUE(child);
  wait_for_end(child);
}

// The test ends while its child still runs; the child reports later.
TEST(FaultyChild, LeaksAfterItsTestEnded) { ASSERT_TRUE(start_like_the_library("leak-later")); }

}  // namespace
