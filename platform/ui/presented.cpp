// Last presented picture per window, and waiting for the next one.
#include "presented.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "display_backing.h"
#include "test_hooks.h"

namespace kplat {
namespace detail {

namespace {
// Keeps a copy of the last picture presented to each window and lets callers wait for a newer one.
// keep_presented stores the copy under the next serial, wakes the waiters, then passes the
// caller's pixels to the display. Readers get their own copies, made under the store's lock.
struct PresentedStore {
  std::mutex lock;
  std::condition_variable changed;
  std::unordered_map<Window, PresentedPicture> pictures;
  uint64_t serial = 0;
};

PresentedStore& store() {
  // Never freed, so threads still running at process exit can use it.
  static PresentedStore* s = new PresentedStore;
  return *s;
}

// Held across a host's fork: a child that destroys a window forgets its
// picture under this lock.
void hold_store() { store().lock.lock(); }
void release_store() { store().lock.unlock(); }
// Only the forking thread lives on in the child, so a lock held by another thread would stay
// locked there forever.
[[maybe_unused]] const int g_fork_handlers = pthread_atfork(hold_store, release_store, release_store);
}  // namespace

void keep_presented(Window window, const uint8_t* bgra, int width, int height) {
  {
    auto& s = store();
    std::lock_guard guard(s.lock);
    PresentedPicture& picture = s.pictures[window];
    picture.window = window;
    picture.width = width;
    picture.height = height;
    picture.bgra.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
    picture.serial = ++s.serial;
    s.changed.notify_all();
  }
  if (auto* backing = display_backing()) backing->present(window, bgra, width, height);
}

void forget_presented(Window window) {
  auto& s = store();
  std::lock_guard guard(s.lock);
  s.pictures.erase(window);
}

}  // namespace detail

bool latest_presented(Window window, PresentedPicture* picture) {
  auto& s = detail::store();
  std::lock_guard guard(s.lock);
  auto it = s.pictures.find(window);
  if (it == s.pictures.end()) return false;
  *picture = it->second;
  return true;
}

bool wait_presented(Window window, uint64_t after_serial, int timeout_ms, PresentedPicture* picture) {
  auto& s = detail::store();
  std::unique_lock lock(s.lock);
  // A present to another window also wakes this wait, so the window and its serial are checked
  // afresh each time.
  bool found = s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    auto it = s.pictures.find(window);
    return it != s.pictures.end() && it->second.serial > after_serial;
  });
  // The lock is still held, so the entry just found is still there.
  if (found) *picture = s.pictures[window];
  return found;
}

}  // namespace kplat
