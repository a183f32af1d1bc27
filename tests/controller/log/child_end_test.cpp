// How the log names the end of a child: its exit code, or the signal that
// ended it (the platform reports those as 128 + the signal).
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "shm_rings.h"

namespace {

TEST(ChildEnd, SaysTheExitCodeOrNamesTheSignal) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "exited with code 0"},
      {1, "exited with code 1"},
      {255, "exited with code 255"},
      {127, "exited with code 127: it could not be run (a shared library missing?)"},
      {128 + SIGKILL, "was killed by signal 9 (SIGKILL)"},
      {128 + SIGSEGV, "was killed by signal 11 (SIGSEGV)"},
      {128 + SIGABRT, "was killed by signal 6 (SIGABRT)"},
      {kestrova::CHILD_EXIT_UNKNOWN, "ended without an exit status (killed, or it crashed)"},
  };
  for (const auto& c : cases) EXPECT_EQ(kestrova::child_end_text(c.code), c.text) << c.code;
  // The file size limit that SIGXFSZ stands for is named with it.
  EXPECT_EQ(kestrova::child_end_text(128 + SIGXFSZ).rfind("was ended by signal 25 (SIGXFSZ): it reached ", 0), 0u);
}

}  // namespace
