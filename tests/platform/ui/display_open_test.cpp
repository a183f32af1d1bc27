// Opening the display, seen from a program that makes windows
// (kplat_display_child): with DISPLAY unset windows are headless without a
// word; with a display that does not open yet every window made meanwhile is
// headless and says so on stderr, and the first window after the display
// came up is a real X window.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "piped_process.h"
#include "test_support.h"

// Xlib last: its macros clash with names in the layer's headers.
#include <X11/Xlib.h>

#include "x11_find.h"

using kestrova_test::count_of;
using kestrova_test::Process;
using std::chrono::seconds;

namespace {

std::string child_path() { return kestrova_test::program_folder() + "/kplat_display_child"; }

// The path of `program` on PATH, empty when it is not there.
std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A display number that no server holds now; apart from the ones the test
// script tries for its own server.
int unused_display_number(int after) {
  for (int n = after + 1;; ++n) {
    const std::string number = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X" + number + "-lock") &&
        !std::filesystem::exists("/tmp/.X11-unix/X" + number))
      return n;
  }
}

// A connection to `name` once the server answers; nullptr when the server
// ended first (another one took the number) or did not answer in time.
Display* connect_when_up(Process& server, const std::string& name) {
  Display* display = nullptr;
  server.wait_for([&] { return server.exited() || (display = XOpenDisplay(name.c_str())) != nullptr; },
                  seconds(20));
  if (display) XSetErrorHandler(kestrova_test::quiet_x_errors);
  return display;
}

}  // namespace

TEST(DisplayOpen, WithoutADisplayWindowsAreHeadlessAndNothingIsSaid) {
  kestrova_test::TempDir dir;
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, std::vector<std::string>{"DISPLAY="}}) {
    SCOPED_TRACE(env.empty() ? "DISPLAY unset" : "DISPLAY empty");
    Process child(dir.path(), {child_path()}, env);
    child.write("top quiet-top\nchild quiet-view\n");
    ASSERT_EQ(child.finish(seconds(30)), 0) << child.err();
    EXPECT_EQ(child.out(), "made quiet-top\nmade quiet-view\n");
    EXPECT_EQ(child.err(), "");
  }
}

TEST(DisplayOpen, WindowsAfterTheDisplayCameUpAreRealOnes) {
  const std::string xvfb = find_on_path("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  kestrova_test::TempDir dir;
  const std::string base = "kestrova-late-display-" + std::to_string(getpid());
  int number = 150 + getpid() % 100;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    number = unused_display_number(number);
    const std::string name = ":" + std::to_string(number);
    const std::string said = "cannot open display \"" + name + "\"";
    Process child(dir.path(), {child_path()}, {"DISPLAY=" + name});

    // Before the server is there: windows all the same, each attempt said.
    child.write("top " + base + "-a\ntop " + base + "-b\n");
    ASSERT_TRUE(child.wait_for(
        [&] { return count_of(child.out(), "made ") == 2 && count_of(child.err(), said) == 2; }, seconds(30)))
        << "out: " << child.out() << "err: " << child.err();

    Process server(dir.path(), {xvfb, name, "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset"});
    Display* probe = connect_when_up(server, name);
    if (!probe) continue;  // the number was taken meanwhile: try another one

    // A new top-level window opens the display; a view inside a window made
    // before it stays headless with its parent, never a window of its own.
    child.write("top " + base + "-c\nchild " + base + "-view\ntop " + base + "-e\n");
    EXPECT_TRUE(child.wait_for([&] { return count_of(child.out(), "made ") == 5; }, seconds(30))) << child.out();
    ::Window c = 0, e = 0;
    EXPECT_TRUE(kestrova_test::wait_until(
        [&] {
          c = kestrova_test::find_titled(probe, base + "-c");
          e = kestrova_test::find_titled(probe, base + "-e");
          return c && e;
        },
        seconds(20), std::chrono::milliseconds(20)))
        << "the windows made after the display came up are on it";
    // The view was asked for before the last window, on the same connection.
    EXPECT_EQ(kestrova_test::find_titled_below(probe, DefaultRootWindow(probe), base + "-view"), 0u);

    EXPECT_EQ(child.finish(seconds(30)), 0);
    EXPECT_EQ(count_of(child.err(), said), 2) << "nothing more said once the display opened: " << child.err();
    XCloseDisplay(probe);
    server.signal(SIGTERM);
    EXPECT_EQ(server.finish(seconds(30)), 0);
    return;
  }
  FAIL() << "no display number stayed free for a server of this test";
}
