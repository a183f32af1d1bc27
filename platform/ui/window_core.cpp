// Window classes, windows and the per-thread queues they belong to.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "display_backing.h"
#include "presented.h"
#include "test_hooks.h"
#include "window_state.h"

namespace kplat {
namespace detail {

// Keeps the process-wide table of window classes and windows, and ties each window to the message
// queue of the thread that creates it. Creation records the window under the state lock and only
// then asks the display backing for a counterpart on screen. Destruction has the same two halves:
// the subtree is unlinked under the lock, and the backing hears of it once the lock is free. A
// thread that ends sends its windows through the same unlinking. The display connection is opened
// when a window first needs it and stays bound to the process that opened it.
UiState& ui_state() {
  static UiState* state = new UiState;
  return *state;
}

namespace {

// Held across a host's fork, so that a child that posts to a window (a
// conversion's notify window) finds the lock free, not held for ever by a
// thread it does not have.
void hold_ui_state() { ui_state().lock.lock(); }
void release_ui_state() { ui_state().lock.unlock(); }
// The thread that forks takes the lock before the fork, so it is the owner in both processes and
// each one releases its own copy. The variable exists only so that its initializer registers the
// handlers.
[[maybe_unused]] const int g_fork_handlers = pthread_atfork(hold_ui_state, release_ui_state, release_ui_state);

}  // namespace

namespace {

void destroy_thread_windows(const std::shared_ptr<Queue>& queue);

// Destroys the thread's windows when the thread ends, as their messages and
// procedures can no longer run anywhere. A forked child that exits through
// its forking thread leaves the parent's windows alone.
struct ThreadQueue {
  // Null until the thread first asks for its queue, so a thread that never used windows has
  // nothing to clean up.
  std::shared_ptr<Queue> queue;
  ~ThreadQueue() {
    if (queue && queue->owner_process == getpid()) destroy_thread_windows(queue);
  }
};
thread_local ThreadQueue t_queue;

}  // namespace

// The thread-local holds a strong reference and the shared list only a weak one, so the list never
// keeps the queue of an ended thread alive. Window records hold strong references too. Takes the
// state lock on first use, so it must not be called with that lock held.
std::shared_ptr<Queue> thread_queue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<Queue>();
    auto& state = ui_state();
    std::lock_guard guard(state.lock);
    // Expired entries are dropped whenever a queue is added, which keeps the list from growing as
    // threads come and go.
    std::erase_if(state.queues, [](const std::weak_ptr<Queue>& q) { return q.expired(); });
    state.queues.push_back(queue);
    t_queue.queue = queue;
  }
  return t_queue.queue;
}

// The caller holds the state lock. A queue whose last owner is gone fails to lock and is skipped.
void wake_all_queues_locked(UiState& state) {
  for (auto& weak : state.queues)
    if (auto queue = weak.lock()) queue->wake.notify_all();
}

namespace {

// Set once a display has opened; it then serves the process that opened it
// to its end. A child that a host forked shares the connection with its
// parent, whose requests and replies it would mix up: the child's windows
// stay headless and the parent's are never touched from it.
std::atomic<DisplayBacking*> g_backing{nullptr};
// 0 while no display has opened; in_forked_child() then answers false, and a child may open a
// connection of its own.
std::atomic<int> g_backing_process{0};
std::mutex g_backing_open_lock;  // one opening attempt at a time

bool in_forked_child() {
  const int opener = g_backing_process.load(std::memory_order_acquire);
  return opener != 0 && opener != getpid();
}

}  // namespace

// Null means headless: no display has opened, or this is a forked child. Callers must handle null
// each time.
DisplayBacking* display_backing() {
  DisplayBacking* backing = g_backing.load(std::memory_order_acquire);
  return backing && !in_forked_child() ? backing : nullptr;
}

DisplayBacking* display_backing_for_new_window() {
  if (in_forked_child()) return nullptr;
  if (DisplayBacking* backing = display_backing()) return backing;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;  // headless on purpose
  std::lock_guard guard(g_backing_open_lock);
  // Two threads can both find no backing and queue up on the lock. The second one must look again,
  // or it would open a second connection and replace the first.
  if (DisplayBacking* backing = display_backing()) return backing;  // opened meanwhile
  DisplayBacking* backing = open_x11_backing();
  if (!backing) {
    // Otherwise a host would get windows that all calls report as fine
    // while nothing reaches the screen.
    std::fprintf(stderr, "kestrova: cannot open display \"%s\": the new window has no picture on screen\n",
                 name);
    return nullptr;
  }
  // The process id goes in before the pointer. A thread that sees the pointer through its acquire
  // load then also sees the id, and never takes a fresh backing for one that belongs to no
  // process.
  g_backing_process.store(getpid(), std::memory_order_release);
  g_backing.store(backing, std::memory_order_release);
  return backing;
}

namespace {

// Removes the window and its subtree from the state; returns the removed
// handles, children before their parents.
void unlink_locked(UiState& state, Window window, std::vector<Window>& removed) {
  auto it = state.windows.find(window);
  // Normal when a thread ends: its list of owned windows may name a child that already went
  // together with its parent.
  if (it == state.windows.end()) return;
  // A copy, because each child removes itself from this record's children list while the loop
  // runs.
  std::vector<Window> children = it->second.children;
  for (Window child : children) unlink_locked(state, child, removed);
  it = state.windows.find(window);
  WindowRecord& record = it->second;
  if (record.parent != kNoWindow) {
    auto parent = state.windows.find(record.parent);
    if (parent != state.windows.end()) std::erase(parent->second.children, window);
  }
  // Each window cleans the queue of its own thread. A child may belong to another thread than its
  // parent, so the queue is taken from the record and not from the caller.
  Queue& queue = *record.queue;
  std::erase_if(queue.posted, [window](const Message& m) { return m.window == window; });
  std::erase_if(queue.timers, [window](const Timer& t) { return t.window == window; });
  for (auto sent = queue.sent.begin(); sent != queue.sent.end();) {
    if ((*sent)->message.window == window) {
      (*sent)->done = true;
      // The sender sleeps on its own queue, so that is the one to wake. Setting done without the
      // wake could leave it asleep; no result is set here, so it keeps the one it has, 0 by
      // default.
      if (auto reply = (*sent)->reply_to.lock()) reply->wake.notify_all();
      sent = queue.sent.erase(sent);
    } else {
      ++sent;
    }
  }
  // Handle numbers can come round again, so mouse state must not keep a dead one that a later
  // window might inherit.
  if (state.pointer_window == window) state.pointer_window = kNoWindow;
  if (state.leave_tracked == window) state.leave_tracked = kNoWindow;
  if (state.last_click.window == window) state.last_click = {};
  // Pushed after the purge above and addressed to window 0, so neither this purge nor that of
  // another window on the same queue removes it. The destroyed handle travels in wParam.
  if (record.notify_owner_on_destroy && queue.alive) {
    queue.posted.push_back({kNoWindow, kMsgDestroy, window, 0, static_cast<uint32_t>(clock_now_ms())});
    queue.wake.notify_all();
  }
  removed.push_back(window);
  // record and queue refer into this entry, so nothing may use them after the erase.
  state.windows.erase(it);
}

// Second half of a destruction, run without the state lock because the backing takes its own.
// Children come first in the list, so an X child is destroyed by its own request and not
// implicitly with its parent.
void finish_destroy(const std::vector<Window>& removed) {
  DisplayBacking* backing = display_backing();
  for (Window window : removed) {
    forget_presented(window);
    if (backing) backing->destroy(window);
  }
}

void destroy_thread_windows(const std::shared_ptr<Queue>& queue) {
  auto& state = ui_state();
  std::vector<Window> removed;
  {
    std::lock_guard guard(state.lock);
    // Handles are collected first, since unlinking erases from the map and would upset a loop over
    // it.
    std::vector<Window> owned;
    for (auto& [handle, record] : state.windows)
      if (record.queue == queue) owned.push_back(handle);
    for (Window window : owned) unlink_locked(state, window, removed);
    // From here on no destroy notice is queued to this thread. Senders still waiting on it are
    // released below, as it will never run their messages.
    queue->alive = false;
    for (auto& sent : queue->sent) {
      sent->done = true;
      if (auto reply = sent->reply_to.lock()) reply->wake.notify_all();
    }
    queue->sent.clear();
  }
  finish_destroy(removed);
}

}  // namespace
}  // namespace detail

using detail::ui_state;

bool register_window_class(const WindowClass& window_class) {
  if (window_class.name.empty() || !window_class.procedure) return false;
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  // emplace leaves an existing entry untouched, so a second registration returns false and the
  // first procedure stays in force.
  return state.classes.emplace(window_class.name, window_class).second;
}

Window create_window(const WindowCreate& create) {
  // Fetched before the lock is taken: thread_queue() locks the same non-recursive mutex on first
  // use.
  auto queue = detail::thread_queue();
  auto& state = ui_state();
  Window handle;
  Window backed_parent = kNoWindow;
  bool message_only = create.parent == kMessageOnlyParent;
  detail::WindowRecord record;
  // Message-only windows are never shown, so they never need a display.
  detail::DisplayBacking* backing =
      message_only ? detail::display_backing() : detail::display_backing_for_new_window();
  // A host window can only stand for a top-level window. The message-only parent value also
  // differs from kNoWindow, so it is refused here too.
  if (create.host_xid && (!backing || create.parent != kNoWindow)) return kNoWindow;
  {
    std::lock_guard guard(state.lock);
    auto cls = state.classes.find(create.class_name);
    if (cls == state.classes.end()) return kNoWindow;
    if (!message_only) {
      if (create.parent != kNoWindow) {
        auto parent = state.windows.find(create.parent);
        if (parent == state.windows.end()) return kNoWindow;
      } else if (create.style & kStyleChild) {
        return kNoWindow;  // a child needs a parent
      }
    }
    // Handles run from 0x100 to 0xFFFEFFFF and then start over: giving out 0xFFFEFFFF moves the
    // counter to 0xFFFF0000, which resets it to 0x100. They therefore never equal kNoWindow or
    // kMessageOnlyParent. After a wrap, numbers still in use are skipped.
    do {
      handle = state.next_handle++;
      if (state.next_handle >= 0xFFFF0000u) state.next_handle = 0x100;
    } while (state.windows.count(handle));
    record.handle = handle;
    record.class_name = create.class_name;
    // Style and procedure are copied, so the window does not look at its class again.
    record.class_style = cls->second.style;
    record.procedure = cls->second.procedure;
    record.parent = message_only ? kNoWindow : create.parent;
    record.message_only = message_only;
    record.style = create.style;
    record.ex_style = create.ex_style;
    // Negative sizes become 0: a width of -5 is stored as 0.
    record.rect = {create.x, create.y, std::max(create.width, 0), std::max(create.height, 0)};
    record.visible = !message_only && (create.style & kStyleVisible);
    record.title = create.title;
    record.notify_owner_on_destroy = create.notify_owner_on_destroy;
    record.queue = queue;
    // The parent was found under this same lock, so the subscript finds it and never adds an empty
    // record.
    if (record.parent != kNoWindow) state.windows[record.parent].children.push_back(handle);
    backed_parent = record.parent;
    // Stored as a copy; the local record is still read below, after the lock is released.
    state.windows.emplace(handle, record);
  }
  if (create.host_xid) {
    Rect rect;
    if (!backing->adopt(handle, create.host_xid, &rect)) {
      std::lock_guard guard(state.lock);
      std::vector<Window> removed;
      state.windows[handle].notify_owner_on_destroy = false;  // never was a window to the host
      // Only the table entry has to be undone, as a failed adopt leaves nothing behind in the
      // backing.
      detail::unlink_locked(state, handle, removed);
      return kNoWindow;
    }
    std::lock_guard guard(state.lock);
    // Looked up again because the lock was free during adopt; the event thread may already have
    // destroyed the window if the host's own went away.
    auto it = state.windows.find(handle);
    if (it != state.windows.end()) {
      // The real size of the host's window replaces the requested one, and the position becomes 0,
      // 0.
      it->second.rect = {0, 0, rect.width, rect.height};
      it->second.visible = true;
    }
  } else if (!message_only && backing) {
    backing->create(handle, backed_parent, record.rect, record.title, record.visible);
  }
  return handle;
}

// Once unlinked, the handle is unknown to every other call, so of two threads destroying the same
// window only one gets true.
bool destroy_window(Window window) {
  auto& state = ui_state();
  std::vector<Window> removed;
  {
    std::lock_guard guard(state.lock);
    if (!state.windows.count(window)) return false;
    detail::unlink_locked(state, window, removed);
  }
  detail::finish_destroy(removed);
  return true;
}

bool is_window(Window window) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  return state.windows.count(window) != 0;
}

bool show_window(Window window, bool visible) {
  auto& state = ui_state();
  {
    std::lock_guard guard(state.lock);
    auto it = state.windows.find(window);
    if (it == state.windows.end()) return false;
    // Counts as success without any effect, as such a window has nothing to show.
    if (it->second.message_only) return true;
    it->second.visible = visible;
  }
  if (auto* backing = detail::display_backing()) backing->show(window, visible);
  return true;
}

bool set_window_value(Window window, intptr_t value) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return false;
  it->second.value = value;
  return true;
}

// 0 can mean a value never set or a window that does not exist; is_window() tells them apart.
intptr_t window_value(Window window) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(window);
  return it == state.windows.end() ? 0 : it->second.value;
}

bool client_size(Window window, int* width, int* height) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return false;
  // Either pointer may be null when only one dimension is wanted.
  if (width) *width = it->second.rect.width;
  if (height) *height = it->second.rect.height;
  return true;
}

LResult default_window_proc(Window window, uint32_t message, WParam, LParam) {
  if (message == kMsgClose) destroy_window(window);
  return 0;
}

// ---- inspection for tests --------------------------------------------------------

std::vector<Window> window_children(Window parent) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(parent);
  // Returned by value, so the caller can walk the list without the lock while windows come and go.
  return it == state.windows.end() ? std::vector<Window>{} : it->second.children;
}

bool window_rect(Window window, Rect* rect) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return false;
  *rect = it->second.rect;
  return true;
}

// All fields are copied under one lock, so they describe the same moment. On false, info is left
// untouched.
bool window_info(Window window, WindowInfo* info) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return false;
  const auto& record = it->second;
  info->class_name = record.class_name;
  info->title = record.title;
  info->parent = record.parent;
  info->message_only = record.message_only;
  info->visible = record.visible;
  info->style = record.style;
  info->ex_style = record.ex_style;
  info->rect = record.rect;
  return true;
}

}  // namespace kplat
