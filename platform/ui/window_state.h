// Internal state of the window services: classes, windows, per-thread
// queues, timers and mouse state, all under one lock. Procedures, timer
// procedures and the display backing are always called without that lock.
#pragma once

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "window.h"

namespace kplat::detail {

struct SentMessage {
  Message message;
  LResult result = 0;
  bool done = false;
  std::weak_ptr<struct Queue> reply_to;  // the waiting sender's queue
};

struct Timer {
  Window window = kNoWindow;
  uintptr_t id = 0;
  uint32_t interval_ms = 0;
  TimerProc procedure = nullptr;
  int64_t due_ms = 0;  // on the layer clock
};

struct Queue {
  std::condition_variable wake;
  std::deque<Message> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  bool alive = true;  // false once the owner thread has ended
  // A child that a host forked inherits the forking thread's queue; the
  // windows in it are the parent's.
  const int owner_process = getpid();
};

struct WindowRecord {
  Window handle = kNoWindow;
  std::string class_name;
  uint32_t class_style = 0;
  WindowProc procedure = nullptr;
  Window parent = kNoWindow;  // kNoWindow for top-level and message-only windows
  bool message_only = false;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  Rect rect;  // relative to the parent's client area
  bool visible = false;
  intptr_t value = 0;
  std::string title;
  bool notify_owner_on_destroy = false;
  std::shared_ptr<Queue> queue;
  std::vector<Window> children;
};

struct ClickMemory {
  Window window = kNoWindow;
  uint32_t message = 0;  // the button-down message of the last press
  int x = 0, y = 0;
  int64_t at_ms = 0;
};

struct UiState {
  std::mutex lock;
  std::unordered_map<std::string, WindowClass> classes;
  std::unordered_map<Window, WindowRecord> windows;
  std::vector<std::weak_ptr<Queue>> queues;
  Window next_handle = 0x100;
  // mouse
  Window pointer_window = kNoWindow;  // window under the pointer, as last seen
  Window leave_tracked = kNoWindow;   // one-shot leave request
  ClickMemory last_click;
  CursorId cursor = CursorId::None;
};

UiState& ui_state();  // never destroyed: background threads may outlive main
// The calling thread's queue, created on first use.
std::shared_ptr<Queue> thread_queue();
// Wakes every queue (the test clock moved, so timers may be due).
void wake_all_queues_locked(UiState& state);

// Layer clock in 64-bit milliseconds (real monotonic time or the test clock).
int64_t clock_now_ms();
bool test_clock_active();

// Posting with the state lock held; false when the window is gone.
bool post_locked(UiState& state, Window window, uint32_t message, WParam wparam, LParam lparam);

// Mouse input from the display backing or from test injection.
void input_mouse(Window window, uint32_t message, int x, int y, WParam keys);
void input_pointer_left(Window window);

}  // namespace kplat::detail
