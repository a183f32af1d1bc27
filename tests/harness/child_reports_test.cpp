// A sanitizer report of a process a test started fails that test, however
// the process was started and however it ended; a child killed on purpose
// fails nothing unless it reported before the kill.
#include <gtest/gtest.h>

#include <string>

#include "piped_process.h"
#include "test_support.h"

namespace {

TEST(ChildReports, AChildsReportFailsTheTestThatStartedIt) {
  struct Case {
    const char* test;    // in child_report_host
    const char* report;  // what the failure shows of the report or the end; nullptr: the test passes
    const char* how;     // how the failure is told
  };
  const Case cases[] = {
      {"ReadsOutOfBounds", "ERROR: AddressSanitizer: heap-buffer-overflow", "[  FAILED  ] FaultyChild.ReadsOutOfBounds"},
      {"ReadsOutOfBoundsWithPipes", "ERROR: AddressSanitizer: heap-buffer-overflow",
       "[  FAILED  ] FaultyChild.ReadsOutOfBoundsWithPipes"},
      {"LeaksAtItsEnd", "ERROR: LeakSanitizer: detected memory leaks", "[  FAILED  ] FaultyChild.LeaksAtItsEnd"},
      {"LeaksInAStepEndedAsADecoderIs", "ERROR: LeakSanitizer: detected memory leaks",
       "[  FAILED  ] FaultyChild.LeaksInAStepEndedAsADecoderIs"},
      {"ReportsThenIsKilled", "runtime error: signed integer overflow", "[  FAILED  ] FaultyChild.ReportsThenIsKilled"},
      {"LeaksAfterItsTestEnded", "ERROR: LeakSanitizer: detected memory leaks",
       "FaultyChild.LeaksAfterItsTestEnded started wrote a sanitizer report after the test ended"},
#ifdef KESTROVA_ZARNU_RUN_CHECKS
      {"LeaksInAFeedEndedAsZarnuIs", "ERROR: LeakSanitizer: detected memory leaks",
       "[  FAILED  ] FaultyChild.LeaksInAFeedEndedAsZarnuIs"},
      {"OutlivesTheEndOfAZarnuRun", "ms of the end of its rings and was killed",
       "[  FAILED  ] FaultyChild.OutlivesTheEndOfAZarnuRun"},
      {"EndsWithACodeZarnuNeverGives", "zarnu exited with code 2",
       "[  FAILED  ] FaultyChild.EndsWithACodeZarnuNeverGives"},
#endif
      {"IsKilled", nullptr, nullptr},
      {"EndsCleanly", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    std::string out, err;
    const int code = kestrova_test::run_program(
        kestrova_test::program_folder(),
        {kestrova_test::program_folder() + "/child_report_host", std::string("--gtest_filter=FaultyChild.") + c.test},
        &out, &err);
    const std::string said = out + err;
    EXPECT_EQ(code, c.report ? 1 : 0) << said;
    if (!c.report) {
      EXPECT_EQ(said.find("sanitizer report"), std::string::npos) << said;
      continue;
    }
    EXPECT_NE(said.find(c.report), std::string::npos) << said;
    EXPECT_NE(said.find(c.how), std::string::npos) << said;
  }
}

}  // namespace
