// Mouse input shared by the display backing and test injection: pointer
// window, one-shot leave tracking, double clicks and cursors.
#include <cstdlib>

#include "display_backing.h"
#include "test_hooks.h"
#include "window_state.h"

namespace kplat {
namespace detail {

namespace {
// Turns pointer events into messages on the target window's queue and keeps the current cursor.
// The pointer window, the window armed for a leave, the last press and the cursor sit in the
// shared UI state and are touched here only under its lock. track_mouse_leave arms one window;
// when the pointer moves to another window or leaves, that window gets one leave message and is
// disarmed, so it must arm itself again for the next.
constexpr int64_t kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;  // pixels either way

bool is_button_down(uint32_t message) {
  return message == kMsgLButtonDown || message == kMsgRButtonDown || message == kMsgMButtonDown;
}

// The pointer moved away from `from`: the tracked window hears of it once.
void leave_locked(UiState& state, Window from) {
  if (state.leave_tracked == from && from != kNoWindow) {
    post_locked(state, from, kMsgMouseLeave, 0, 0);
    state.leave_tracked = kNoWindow;
  }
}
}  // namespace

void input_mouse(Window window, uint32_t message, int x, int y, WParam keys) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return;
  // The old window's leave message is posted before the new window's message, under the same lock.
  if (state.pointer_window != window) {
    leave_locked(state, state.pointer_window);
    state.pointer_window = window;
  }
  if (is_button_down(message)) {
    int64_t now = clock_now_ms();
    ClickMemory& last = state.last_click;
    // From a press at (10, 10), a second at (12, 8) within 500 ms pairs with it; one at (13, 10)
    // does not.
    bool twice = (it->second.class_style & kClassDoubleClicks) && last.window == window &&
                 last.message == message && now - last.at_ms <= kDoubleClickMs &&
                 std::abs(x - last.x) <= kDoubleClickSlop && std::abs(y - last.y) <= kDoubleClickSlop;
    if (twice) {
      message += 2;  // the button's double-click message
      // Forgotten so that a quick third press does not pair with the second.
      last = {};
    } else {
      last = {window, message, x, y, now};
    }
  }
  LParam point = make_point_lparam(x, y);
  Queue& queue = *it->second.queue;
  // Moves coalesce: only the latest position of an unread move matters.
  if (message == kMsgMouseMove && !queue.posted.empty() && queue.posted.back().window == window &&
      queue.posted.back().message == kMsgMouseMove) {
    // Only the last entry is overwritten, so a move never jumps ahead of a click queued after an
    // earlier move.
    queue.posted.back().wparam = keys;
    queue.posted.back().lparam = point;
    return;
  }
  post_locked(state, window, message, keys, point);
}

void input_pointer_left(Window window) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  // A late leave for a window the pointer has already left must not clear the newer pointer
  // window.
  if (state.pointer_window == window) state.pointer_window = kNoWindow;
  leave_locked(state, window);
}

}  // namespace detail

using detail::ui_state;

bool track_mouse_leave(Window window) {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  if (!state.windows.count(window)) return false;
  // With the pointer already elsewhere, no later move would trigger the leave, so it is posted at
  // once and nothing is armed.
  if (state.pointer_window != window) {
    detail::post_locked(state, window, kMsgMouseLeave, 0, 0);
    return true;
  }
  state.leave_tracked = window;
  return true;
}

CursorId load_cursor(CursorId id) {
  switch (id) {
    case CursorId::Arrow:
    case CursorId::SizeNwse:
    case CursorId::SizeNesw:
    case CursorId::SizeWe:
    case CursorId::SizeNs:
    case CursorId::Hand:
      return id;
    default:
      return CursorId::None;
  }
}

CursorId set_cursor(CursorId cursor) {
  auto& state = ui_state();
  CursorId previous;
  Window pointer;
  {
    std::lock_guard guard(state.lock);
    previous = state.cursor;
    state.cursor = cursor;
    // Copied here so that the backing is called without the UI lock held.
    pointer = state.pointer_window;
  }
  if (pointer != kNoWindow)
    if (auto* backing = detail::display_backing()) backing->set_cursor(pointer, cursor);
  return previous;
}

// ---- test hooks --------------------------------------------------------------------

void inject_mouse(Window window, uint32_t message, int x, int y, WParam keys) {
  detail::input_mouse(window, message, x, y, keys);
}

void inject_pointer_leave(Window window) { detail::input_pointer_left(window); }

CursorId current_cursor() {
  auto& state = ui_state();
  std::lock_guard guard(state.lock);
  return state.cursor;
}

}  // namespace kplat
