/*
 * Opens a host window, pumps its messages and reads back the pictures a window shows. The window
 * procedure counts render-end messages while pump dispatches them, so a test has to pump before it
 * looks at render_ends. Pictures arrive as BGRA bytes, which frame_in and black index by
 * rectangle. Both time limits, around a call and around a scope, end the process with _Exit,
 * because a stuck thread can be neither cancelled nor joined.
 */
#include "preview_harness.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "test_support.h"
#include "video_view.h"

namespace preview_test {

namespace {

// Has no lock: dispatching, reading and resetting belong on the same thread.
int g_render_ends = 0;

kplat::LResult host_proc(kplat::Window window, uint32_t message, kplat::WParam wparam, kplat::LParam lparam) {
  if (message == MSG_RENDER_END) ++g_render_ends;
  return kplat::default_window_proc(window, message, wparam, lparam);
}

}  // namespace

SourceItem make_item(const std::string& media_name, int64_t start_us, int64_t end_us) {
  return kestrova_test::make_item(kestrova_test::media::media_path(media_name), start_us, end_us);
}

kplat::Window make_host_window(int width, int height, const std::string& title) {
  // The static initializer registers the class once per process; later windows reuse it.
  static const bool registered = kplat::register_window_class({"Preview Test Host", 0, host_proc});
  (void)registered;
  kplat::WindowCreate create;
  create.class_name = "Preview Test Host";
  create.title = title;
  create.style = kplat::kStyleVisible;
  // The position follows from the process id, so programs running side by side tend not to cover
  // each other: pid 1234 gives x = 40 + 34 = 74 and y = 40 + 176 = 216.
  create.x = 40 + getpid() % 600;
  create.y = 40 + (getpid() / 7) % 400;
  create.width = width;
  create.height = height;
  return kplat::create_window(create);
}

int pump() {
  int count = 0;
  kplat::Message message;
  while (kplat::peek_message(&message, kplat::kNoWindow, 0, 0, kplat::kPeekRemove)) {
    kplat::dispatch_message(message);
    ++count;
  }
  return count;
}

int32_t call_on_second_thread(const std::function<int32_t()>& control, const std::function<void()>& keep_pumping,
                              std::chrono::milliseconds limit) {
  // The async policy forces a real thread; a deferred call would never become ready in the loop
  // below.
  std::future<int32_t> result = std::async(std::launch::async, control);
  const auto deadline = std::chrono::steady_clock::now() + kestrova_test::scaled(limit);
  while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) {
      // The future's destructor would wait for the stuck thread, so returning or throwing here
      // would hang; _Exit runs no destructors.
      std::fprintf(stderr, "a control on a second thread did not return in time\n");
      std::_Exit(1);
    }
    if (keep_pumping)
      keep_pumping();
    else
      pump();
  }
  return result.get();
}

// watcher_ is the last member, so the mutex, the condition and left_ exist before its thread uses
// them. The predicate covers a scope left before the wait begins.
ScopeDeadline::ScopeDeadline(std::chrono::milliseconds limit, std::string what)
    : what_(std::move(what)), watcher_([this, limit] {
        std::unique_lock lock(mutex_);
        if (!left_changed_.wait_for(lock, kestrova_test::scaled(limit), [this] { return left_; })) {
          std::fprintf(stderr, "%s did not end in time\n", what_.c_str());
          std::_Exit(1);
        }
      }) {}

ScopeDeadline::~ScopeDeadline() {
  {
    // Setting the flag under the mutex keeps the watcher from missing it between its check and its
    // sleep. The join then has to end before the members are destroyed.
    std::lock_guard lock(mutex_);
    left_ = true;
  }
  left_changed_.notify_all();
  watcher_.join();
}

int render_ends() { return g_render_ends; }
void reset_render_ends() { g_render_ends = 0; }

// Needs a running converter; main_view_window also copes with none.
kestrova::ConverterObj& current() { return *kestrova::global_converter_ref(); }

kplat::Window main_view_window() {
  const std::shared_ptr<kestrova::ConverterObj> c = kestrova::global_converter_ref();
  return c && c->main_view ? c->main_view->hwnd : kplat::kNoWindow;
}

bool next_picture(kplat::Window window, uint64_t after, kplat::PresentedPicture* picture) {
  return kplat::wait_presented(window, after, 5000, picture);
}

int frame_in(const kplat::PresentedPicture& p, int x, int y, int w, int h) {
  const int step = p.width * 4;
  // Rows of the rectangle lie a whole picture row apart, so the full step is passed on. In a
  // picture 640 wide (step 2560), x = 10, y = 2 starts at byte 5160.
  return kestrova_test::media::frame_index_from_bgra(p.bgra.data() + static_cast<size_t>(y) * step + x * 4, w, h,
                                                     step);
}

bool black(const kplat::PresentedPicture& p, int x, int y, int w, int h) {
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) {
      const uint8_t* px = p.bgra.data() + (static_cast<size_t>(row) * p.width + col) * 4;
      // Alpha is ignored. The rectangle must lie inside the picture; an empty one counts as black.
      if (px[0] || px[1] || px[2]) return false;
    }
  return true;
}

int running_decoders() { return static_cast<int>(kestrova_test::children_named("zarnu").size()); }

int thread_count() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  // Each thread has one entry, the calling thread included; the dot names are the folder links.
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

void signal_decoders(int signal) {
  for (int pid : kestrova_test::children_named("zarnu")) kill(pid, signal);
}


}  // namespace preview_test
