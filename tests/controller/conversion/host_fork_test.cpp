// Hosts that fork after using the library (a pre-forking server, Python's
// multiprocessing): the child probes and converts as a new process would,
// finds no converter of its parent's, and leaves the parent's conversion,
// children and windows alone however it ends (exit runs the process's
// teardown, _exit none).
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion_harness.h"
#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "preview_harness.h"
#include "test_support.h"

// Xlib last: its macros clash with names in the layer's headers.
#include <X11/Xlib.h>

#include "x11_find.h"

namespace {

// Set in a forked child. LeakSanitizer's check at exit locks every part of
// the sanitizer's allocator, and this compiler's runtime takes no hold of it
// around a fork: a child forked while a parent thread was allocating finds
// that part locked for good and hangs in exit(). Its report would name only
// the parent threads' memory anyway, so a forked child runs without it.
volatile sig_atomic_t g_forked_child = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off() { return g_forked_child; }

namespace {

// ThreadSanitizer cannot follow threads started in the child of a threaded
// process (it ends the child when a new thread reuses a parent thread's
// id); the handlers the fork runs in the parent are exercised by every
// spawn of the other test programs under it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kChildrenMayStartThreads = false;
#else
constexpr bool kChildrenMayStartThreads = true;
#endif

using namespace std::chrono_literals;
using kestrova_test::media::media_path;

enum class Work { kNone, kProbe, kConvert };  // kConvert probes first
enum class Ending { kExit, kUnderscoreExit };

struct ChildCase {
  const char* name;
  Work work;
  Ending ending;
};

const ChildCase kChildCases[] = {
    {"child exits with exit() at once", Work::kNone, Ending::kExit},
    {"child probes and exits with exit()", Work::kProbe, Ending::kExit},
    {"child probes and exits with _exit()", Work::kProbe, Ending::kUnderscoreExit},
    {"child converts and exits with exit()", Work::kConvert, Ending::kExit},
    {"child converts and exits with _exit()", Work::kConvert, Ending::kUnderscoreExit},
};

// Codes the child exits with: which step went wrong.
enum ChildCode {
  kDone = 0,
  kAbortFoundAConverter = 10,
  kProbeFailed,
  kConversionFailed,
  kOutputMissing,
  kNoEndMessage
};

// Runs in the child: what a new process would do.
int child_work(const std::string& clip, const std::string& folder, Work work) {
  if (work == Work::kNone) return kDone;
  // The parent's converter is not the child's: nothing to stop, at once.
  if (Kestrova_Abort() != -1) return kAbortFoundAConverter;
  MediaInfo* info = nullptr;
  const std::u16string path = kplat::utf8_to_utf16(clip);
  if (Kestrova_GetMediaInfo(path.c_str(), nullptr, &info, 0) != 0 || !info || info->duration <= 0)
    return kProbeFailed;
  if (work == Work::kProbe) return kDone;
  const std::string output = folder + "/child.nut";
  SourceItem item = kestrova_test::make_item(clip, 0, 1000000);
  CodecParameter params = kestrova_test::make_params(output, 64, 48);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const kplat::Window notify = kestrova_test::make_notify_window();
  const int32_t status = Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, notify);
  Kestrova_DestoryObj(converter);
  const int end_messages = kestrova_test::count_messages(notify, MSG_CONVERT_END);
  kplat::destroy_window(notify);
  if (status != KESTROVA_OK) return kConversionFailed;
  if (end_messages != 1) return kNoEndMessage;
  return kestrova_test::read_file(output).empty() ? kOutputMissing : kDone;
}

// Forks a child that does `c` and ends as it says; returns the code of its
// work, or -1 (the test failed) when it did not end by exiting in time. The
// code comes through a pipe: a LeakSanitizer build's exit() reports the
// parent threads' memory, which the child has no stacks of, in its status.
int run_child(const ChildCase& c, const std::string& clip, const std::string& folder) {
  const int limit_s = static_cast<int>(kestrova_test::scaled(60s).count() / 1000);
  int code_pipe[2];
  if (pipe2(code_pipe, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    g_forked_child = 1;
    alarm(static_cast<unsigned>(limit_s));  // a hanging child ends with SIGALRM
    const char code = static_cast<char>(child_work(clip, folder, c.work));
    const bool told = write(code_pipe[1], &code, 1) == 1;
    if (c.ending == Ending::kExit) std::exit(told ? 0 : 1);
    _exit(told ? 0 : 1);
  }
  close(code_pipe[1]);
  int status = 0;
  const bool ended = pid > 0 && kestrova_test::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                                          std::chrono::seconds(limit_s + 10));
  char code = -1;
  const bool told = ended && read(code_pipe[0], &code, 1) == 1;
  close(code_pipe[0]);
  if (pid > 0 && !ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the child did not end";
    return -1;
  }
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return WIFEXITED(status) && told ? code : -1;
}

// The parent probed, or runs a conversion on the library's thread, when it
// forks; the child's work and its end leave the parent's conversion (its
// decoder and encoder) running to a complete output.
TEST(HostFork, ChildOfAProbingOrConvertingHostWorksAsANewProcess) {
  if (!kChildrenMayStartThreads) GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts threads";
  const std::string clip = media_path("v25.mkv");
  for (const bool parent_converts : {false, true}) {
    for (const ChildCase& c : kChildCases) {
      SCOPED_TRACE(std::string(parent_converts ? "parent converting, " : "parent probed, ") + c.name);
      kestrova_test::TempDir dir;
      const SourceItem probed = kestrova_test::make_item(clip, 0, 4000000);
      ASSERT_GT(probed.media_info.duration, 0);
      CodecParameter params = kestrova_test::make_params(dir.file("parent.nut"), 192, 96);
      if (parent_converts) {
        // Long enough to be running when the child ends.
        const std::vector<SourceItem> items(6, probed);
        ASSERT_EQ(Kestrova_Convert(items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0), 0);
        ASSERT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetCurrentTime() > 0; }, 30s));
      }
      EXPECT_EQ(run_child(c, clip, dir.path()), kDone);
      if (parent_converts) {
        ASSERT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetConvertResult() != KESTROVA_PENDING; }, 120s));
        EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_OK) << conversion_test::log_since(0);
        EXPECT_EQ(Kestrova_GetDuration(), 6 * 4000000);
      }
      // The parent goes on as before.
      EXPECT_GT(kestrova_test::make_item(clip, 0, 1000000).media_info.duration, 0);
      Kestrova_Destory();
      EXPECT_TRUE(kestrova_test::wait_until([] { return conversion_test::child_processes().empty(); }, 10s));
    }
  }
}

// An idle child (a pre-forking server's) forked while the parent converts
// holds none of the parent's marks on the conversion's input: once the
// parent's conversion has ended, a thumbnail and an output onto that file
// are written although the child lives on.
TEST(HostFork, IdleChildLeavesTheParentsInputFree) {
  kestrova_test::TempDir dir;
  const std::string input = dir.file("input.mkv");
  std::filesystem::copy_file(media_path("v25.mkv"), input);
  const SourceItem probed = kestrova_test::make_item(input, 0, 4000000);
  ASSERT_GT(probed.media_info.duration, 0);
  const std::vector<SourceItem> items(3, probed);
  CodecParameter params = kestrova_test::make_params(dir.file("parent.nut"), 64, 48);
  ASSERT_EQ(Kestrova_Convert(items.data(), static_cast<int32_t>(items.size()), &params, 0, 0, 0, 0), 0);
  ASSERT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetCurrentTime() > 0; }, 30s));

  int hold[2];
  ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Idle until the parent closes its end (or the alarm ends it).
    close(hold[1]);
    alarm(static_cast<unsigned>(kestrova_test::scaled(120s).count() / 1000));
    char byte;
    while (read(hold[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(hold[0]);
  ASSERT_GT(child, 0);

  EXPECT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetConvertResult() != KESTROVA_PENDING; }, 120s));
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_OK) << conversion_test::log_since(0);
  Kestrova_Destory();
  EXPECT_EQ(kestrova_test::probe_thumbnail(media_path("v10.mkv"), input), 0) << conversion_test::log_since(0);
  EXPECT_EQ(kestrova_test::read_file(input).substr(0, 2), "BM");
  SourceItem other = kestrova_test::make_item(media_path("v10.mkv"), 0, 1000000);
  CodecParameter onto_input = kestrova_test::make_params(input, 64, 48);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  EXPECT_EQ(kestrova_test::bounded_call(
                [&] { return Kestrova_ConvertOnCurThread(converter, &other, 1, &onto_input, 0, 0, 0, 0); }, 60s,
                "a conversion onto the former input"),
            KESTROVA_OK)
      << conversion_test::log_since(0);
  Kestrova_DestoryObj(converter);

  EXPECT_FALSE(kestrova_test::process_gone(child)) << "the child lived on meanwhile";
  kill(child, SIGKILL);
  close(hold[1]);
  int status = 0;
  EXPECT_TRUE(kestrova_test::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, 10s));
}

// The parent plays a preview on a real X server when it forks: the child's
// end (exit() runs the teardown of the thread that owns the windows) leaves
// the parent's windows on the server, and the parent keeps drawing on its
// connection.
TEST(HostFork, ChildOfAPreviewingHostLeavesItsWindows) {
  if (!kestrova_test::use_test_display()) GTEST_SKIP() << "KESTROVA_TEST_DISPLAY is not set";
  if (!kChildrenMayStartThreads) GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts threads";
  kplat::test_audio_install(1);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(kestrova_test::quiet_x_errors);
  const std::string clip = media_path("v10.mkv");
  for (const ChildCase& c : kChildCases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    const std::string title = "kestrova-fork-test-" + std::to_string(getpid());
    const kplat::Window host = preview_test::make_host_window(400, 300, title);
    ASSERT_NE(host, kplat::kNoWindow);
    SourceItem item = preview_test::make_item("v10.mkv", 0, 4000000);
    ASSERT_EQ(Kestrova_Render(&item, host, 400, 300, 1, 0, 0, 0), 0);
    const kplat::Window view = preview_test::main_view_window();
    kplat::PresentedPicture shown;
    ASSERT_TRUE(preview_test::next_picture(view, 0, &shown));
    ::Window host_xid = 0;
    ASSERT_TRUE(kestrova_test::wait_until([&] { return (host_xid = kestrova_test::find_titled(display, title)) != 0; },
                                          10s));

    EXPECT_EQ(run_child(c, clip, dir.path()), kDone);

    // The view is still on the server in the host's window, and the
    // parent's connection still serves it: the next ticks are drawn.
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, host_xid, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(count, 1u) << "the view window";
    for (int tick = 0; tick < 3; ++tick) {
      ASSERT_EQ(kplat::test_audio_complete(1), 1);
      preview_test::pump();
      ASSERT_TRUE(preview_test::next_picture(view, shown.serial, &shown));
    }
    XSync(display, False);
    EXPECT_NE(kestrova_test::find_titled(display, title), 0u);
    Kestrova_Destory();
    preview_test::pump();
    kplat::destroy_window(host);
    EXPECT_TRUE(kestrova_test::wait_until([&] { return kestrova_test::find_titled(display, title) == 0; }, 10s))
        << "the parent still ends its own windows";
  }
  XCloseDisplay(display);
  kplat::test_audio_remove();
}

}  // namespace
