#include <gtest/gtest.h>

#include <cstdlib>

#include "log.h"
#include "test_support.h"

using namespace kestrova;

TEST(Log, BannerHasNoLeadingZeros) {
  EXPECT_EQ(format_log_banner({2013, 6, 8, 7, 4, 9, 0}),
            "============================================\n2013/6/8 7:4:9\n"
            "============================================\n\n");
}

TEST(Log, FileUnderDocumentsWithBannerAndPrefixes) {
  // The first use in this process deletes an old log and writes the banner.
  std::string path = std::string(getenv("HOME")) + "/Documents/Log Files/kestrova.log";
  kplat::make_directories(path.substr(0, path.rfind('/')));
  FILE* old = fopen(path.c_str(), "w");
  fputs("old run\n", old);
  fclose(old);

  EXPECT_EQ(log_path(), path);
  log_write(3, "Faild(%d) to CreateProcess\n", 2);
  log_write(2, "AudioRenderInit failed\n");
  log_write(0, "plain\n");
  log_write(1, "%s", std::string(5000, 'x').c_str());
  log_open();  // later opens change nothing

  std::string text = kestrova_test::read_file(path);
  ASSERT_EQ(text.find("old run"), std::string::npos);
  const std::string banner_end = "============================================\n\n";
  auto body_at = text.find(banner_end, 50);
  ASSERT_NE(body_at, std::string::npos);
  std::string body = text.substr(body_at + banner_end.size());
  std::string expected = " *** Faild(2) to CreateProcess\n  *  AudioRenderInit failed\n     plain\n     " + std::string(4095, 'x');
  EXPECT_EQ(body, expected);
  EXPECT_NE(log_handle(), kplat::kNoHandle);
}
