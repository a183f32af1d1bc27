#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  // The first use in this process, with no other process holding the log,
  // starts it anew with the banner.
  std::string path = std::string(getenv("HOME")) + "/Documents/Log Files/kestrova.log";
  kplat::make_directories(path.substr(0, path.rfind('/')));
  FILE* old = fopen(path.c_str(), "w");
  fputs("old run\n", old);
  fclose(old);

  EXPECT_EQ(log_path(), path);
  log_write(3, "Faild(%d) to CreateProcess\n", 2);
  log_write(2, "AudioRenderInit failed\n");
  log_write(0, "plain\n");
  // A message over the limit is cut, yet its line ends and says so; the
  // next message starts a line of its own.
  log_write(1, "%s\n", std::string(5000, 'x').c_str());
  log_write(1, "%s", std::string(4096, 'y').c_str());
  log_write(1, "%s\n", std::string(4094, 'z').c_str());
  log_write(0, "after\n");
  log_open();  // later opens change nothing

  std::string text = kestrova_test::read_file(path);
  ASSERT_EQ(text.find("old run"), std::string::npos);
  const std::string banner_end = "============================================\n\n";
  auto body_at = text.find(banner_end, 50);
  ASSERT_NE(body_at, std::string::npos);
  std::string body = text.substr(body_at + banner_end.size());
  const std::string tag = "[" + std::to_string(getpid()) + "]";
  std::string expected = tag + " *** Faild(2) to CreateProcess\n" + tag + "  *  AudioRenderInit failed\n" + tag +
                         "     plain\n" + tag + "     " + std::string(4088, 'x') + " [cut]\n" + tag + "     " +
                         std::string(4088, 'y') + " [cut]\n" + tag + "     " + std::string(4094, 'z') + "\n" + tag +
                         "     after\n";
  EXPECT_EQ(body, expected);
  EXPECT_NE(log_handle(), kplat::kNoHandle);
}

namespace {

// Waits up to 30 s for a byte on `fd`.
bool byte_arrives(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  return poll(&p, 1, 30000) == 1 && read(fd, &byte, 1) == 1;
}

// Waits up to 30 s for the child to exit with 0; kills it after that.
bool exits_cleanly(pid_t child) {
  int status = 0;
  const bool ended = kestrova_test::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; },
                                               std::chrono::seconds(30));
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Two processes log at once: the second one neither deletes nor empties the
// first one's log, and every line names the process that wrote it.
TEST(Log, TwoProcessesShareTheLogAndTagTheirLines) {
  if (log_handle() != kplat::kNoHandle) GTEST_SKIP() << "this process has opened the log already";
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    log_write(3, "first line of the first process\n");
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1 || !byte_arrives(go[0])) _exit(1);
    log_write(3, "second line of the first process\n");
    _exit(0);
  }
  ASSERT_TRUE(byte_arrives(ready[0]));
  const pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    log_write(2, "line of the second process\n");
    _exit(0);
  }
  EXPECT_TRUE(exits_cleanly(second));
  const char byte = 1;
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  EXPECT_TRUE(exits_cleanly(first));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

  const std::string text = kestrova_test::read_file(log_path());
  const std::string a = "[" + std::to_string(first) + "]", b = "[" + std::to_string(second) + "]";
  EXPECT_NE(text.find(a + " *** first line of the first process\n"), std::string::npos) << text;
  EXPECT_NE(text.find(b + "  *  line of the second process\n"), std::string::npos) << text;
  EXPECT_NE(text.find(a + " *** second line of the first process\n"), std::string::npos) << text;
  // Each process opened it with its banner.
  const std::string banner_end = "============================================\n\n";
  size_t banners = 0;
  for (size_t at = text.find(banner_end); at != std::string::npos; at = text.find(banner_end, at + 1)) ++banners;
  EXPECT_EQ(banners, 2u) << text;
}
