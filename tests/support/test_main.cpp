// Entry point of every test program: points HOME and the XDG folders at a
// fresh temporary folder before anything runs, so tests never touch the
// real home, then runs the tests, each failing on a sanitizer report of a
// process it started (child_reports.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_reports.h"
#include "test_support.h"

int main(int argc, char** argv) {
  std::string home = kestrova_test::make_temp_dir("kestrova-home-");
  setenv("HOME", home.c_str(), 1);
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) unsetenv(var);
  testing::InitGoogleTest(&argc, argv);
  auto* reports = new kestrova_test::ChildReports;  // the listeners own it
  testing::UnitTest::GetInstance()->listeners().Append(reports);
  int result = RUN_ALL_TESTS();
  if (!reports->no_late_reports()) result = 1;
  if (!getenv("KESTROVA_KEEP_TEST_HOME")) std::filesystem::remove_all(home);
  return result;
}
