// Drives a preview the way a host does: a top-level window, Kestrova_Render,
// a message pump; plus the checks the preview tests share.
#pragma once

#include <kestrova/kestrova.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "converter.h"
#include "library_support.h"
#include "test_support.h"
#include "ui/test_hooks.h"
#include "ui/window.h"

namespace preview_test {

// An item of a generated media file (probed), whole-picture crop, unity gain.
SourceItem make_item(const std::string& media_name, int64_t start_us, int64_t end_us);

// A top-level host window (headless unless DISPLAY is set), visible.
kplat::Window make_host_window(int width, int height, const std::string& title = "");
// Dispatches every waiting message of this thread; returns how many.
int pump();
// Calls `control` on a second host thread while this thread, the preview's,
// goes on with `keep_pumping` (each round; pump() when empty), as a host
// with a control thread does, and returns the control's result. A control
// that does not return within `limit` (scaled) ends the test program.
int32_t call_on_second_thread(const std::function<int32_t()>& control,
                              const std::function<void()>& keep_pumping = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(30));
// Ends the test program when the scope is not left within `limit` (scaled):
// a reset stuck behind another thread's calls fails the test instead of
// hanging it.
class ScopeDeadline {
 public:
  ScopeDeadline(std::chrono::milliseconds limit, std::string what);
  ~ScopeDeadline();

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable left_changed_;
  bool left_ = false;
  std::thread watcher_;
};

// Messages 2026 that reached host windows since the last reset_render_ends.
int render_ends();
void reset_render_ends();

// The running global converter (tests link the library's core).
kestrova::ConverterObj& current();
// The main view's window of the global converter.
kplat::Window main_view_window();

// Waits until the window shows a picture newer than `after` (bounded).
bool next_picture(kplat::Window window, uint64_t after, kplat::PresentedPicture* picture);

// The frame number shown in the rectangle of a picture, -1 when unreadable.
int frame_in(const kplat::PresentedPicture& picture, int x, int y, int w, int h);
// Whether every pixel of the rectangle is 0 in B, G and R.
bool black(const kplat::PresentedPicture& picture, int x, int y, int w, int h);

// zarnu processes that are children of this process and still running.
int running_decoders();
// Threads of this process.
int thread_count();
// Sends `signal` to the running zarnu children of this process.
void signal_decoders(int signal);

using kestrova_test::count_of;
using kestrova_test::log_text;

}  // namespace preview_test
