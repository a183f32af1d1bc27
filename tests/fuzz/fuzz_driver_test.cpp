// The fuzz driver itself: a stand-in host shows each fault the driver must
// catch, and an honest result that it must let pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

struct Outcome {
  int status;
  std::string output;
};

// The driver's deadline per input: short for the stand-in that hangs (it
// sleeps far longer, so it hangs however busy the machine is), and ample
// for the others, which make a clip with ffmpeg.
constexpr int kHangDeadlineSeconds = 3;
int deadline_for(const std::string& mode) {
  return mode == "hang" ? kHangDeadlineSeconds : 60 * kestrova_test::time_scale();
}

// One input through the driver with the stand-in host in `mode`; the whole
// run (the input and the driver's checks of its output) is bounded too.
Outcome drive(const std::string& mode, const std::string& keep) {
  const int deadline = deadline_for(mode);
  const int limit = deadline + 120 * kestrova_test::time_scale();
  const std::string command = "FUZZ_FAKE_HOST=" + mode + " timeout " + std::to_string(limit) + " '" +
                              kestrova_test::program_folder() + "/fuzz_driver' --count 1 --deadline " +
                              std::to_string(deadline) + " --keep '" + keep + "' --runner '" + KESTROVA_FAKE_HOST +
                              "' 2>&1";
  Outcome outcome{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(FuzzDriver, CatchesEachFaultOfTheHost) {
  struct Case {
    const char* mode;
    const char* told;  // in the failure line; nullptr: the input passes
  };
  const Case cases[] = {
      {"plays", nullptr},
      {"refused", nullptr},  // a failure reported as failure is honest
      {"garbage-output", "conversion reported success but ffprobe cannot read it"},
      {"short-output", "conversion reported success but duration 0."},
      {"no-sound", "conversion reported success but streams: 1 video, 0 audio"},
      {"crash", "host crashed with signal 11"},
      {"hang", "hang: no result within 3 s"},  // kHangDeadlineSeconds
      {"sanitizer", "sanitizer: ==7==ERROR: AddressSanitizer: heap-use-after-free"},
      {"undefined", "sanitizer: probe_run.cpp:3:5: runtime error"},
      {"left-running", "child left running after the call returned: left-running convert 4242 zarnu"},
      {"outlives", "a child process outlived the host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    kestrova_test::TempDir keep;
    const Outcome outcome = drive(c.mode, keep.path());
    if (!c.told) {
      EXPECT_EQ(outcome.status, 0) << outcome.output;
      EXPECT_NE(outcome.output.find("1 passed, 0 failed"), std::string::npos) << outcome.output;
      continue;
    }
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("0 passed, 1 failed"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(c.told), std::string::npos) << outcome.output;
    // The failure names its seed, how to run it again, and keeps the input.
    const size_t seed_at = outcome.output.find("FAIL seed 0x");
    ASSERT_NE(seed_at, std::string::npos) << outcome.output;
    const std::string seed = outcome.output.substr(seed_at + 10, 18);
    EXPECT_NE(outcome.output.find("replay: scripts/fuzz.sh --replay " + seed), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(keep.path() + "/" + seed), std::string::npos) << outcome.output;
  }
}

}  // namespace
