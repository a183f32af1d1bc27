// The ThreadSanitizer suppressions leave our own races reported, also those
// whose stack passes through FFmpeg (a callback of ours it calls).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "piped_process.h"
#include "test_support.h"

namespace {

// TSAN_OPTIONS set for the processes started in its scope.
class TsanOptions {
 public:
  explicit TsanOptions(const std::string& options) {
    if (const char* given = std::getenv("TSAN_OPTIONS")) given_ = given;
    setenv("TSAN_OPTIONS", options.c_str(), 1);
  }
  ~TsanOptions() { setenv("TSAN_OPTIONS", given_.c_str(), 1); }
  TsanOptions(const TsanOptions&) = delete;
  TsanOptions& operator=(const TsanOptions&) = delete;

 private:
  std::string given_;
};

std::string reports_in(const std::string& folder) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    text += kestrova_test::read_file(entry.path().string());
  return text;
}

TEST(TsanSuppressions, OurRaceUnderAnFFmpegFrameIsStillReported) {
  kestrova_test::TempDir dir;
  const std::string folder = kestrova_test::program_folder();
  int code = -1;
  {
    // Its own report folder: the report is expected, not a fault of this test.
    const TsanOptions options(std::string("suppressions=") + KESTROVA_TSAN_SUPPRESSIONS +
                              ":exitcode=0:log_path=" + dir.file("report"));
    kestrova_test::Process child(folder, {folder + "/log_callback_race"});
    code = child.finish(std::chrono::seconds(60));
  }
  EXPECT_EQ(code, 0);
  const std::string reports = reports_in(dir.path());
  EXPECT_NE(reports.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << reports;
  EXPECT_NE(reports.find("count_log_line"), std::string::npos) << reports;
  EXPECT_NE(reports.find("libavutil.so"), std::string::npos) << "no FFmpeg frame on the stack:\n" << reports;
}

}  // namespace
