// Small helpers for the window-service tests.
#pragma once

#include <string>
#include <vector>

#include "ui/window.h"

namespace ui_test {

inline kplat::LResult record_proc(kplat::Window, uint32_t, kplat::WParam, kplat::LParam);

// Messages the recording procedure saw, per test process.
inline std::vector<kplat::Message>& seen() {
  static std::vector<kplat::Message> messages;
  return messages;
}

inline kplat::LResult record_proc(kplat::Window window, uint32_t message, kplat::WParam wparam,
                                  kplat::LParam lparam) {
  seen().push_back({window, message, wparam, lparam, 0});
  return static_cast<kplat::LResult>(message) + 1000;
}

// Windows made by make_window in the current test.
inline std::vector<kplat::Window>& created() {
  static std::vector<kplat::Window> windows;
  return windows;
}

// Registers a recording class (once per name) and makes a window of it.
inline kplat::Window make_window(const std::string& class_name, kplat::Window parent = kplat::kNoWindow,
                                 uint32_t class_style = 0, uint32_t style = 0) {
  kplat::register_window_class({class_name, class_style, record_proc});
  kplat::WindowCreate create;
  create.class_name = class_name;
  create.parent = parent;
  create.style = style;
  create.width = 100;
  create.height = 80;
  kplat::Window window = kplat::create_window(create);
  created().push_back(window);
  return window;
}

// Every message waiting for the window (or all windows), removed, in order.
inline std::vector<kplat::Message> drain(kplat::Window window = kplat::kNoWindow, uint32_t first = 0,
                                         uint32_t last = 0) {
  std::vector<kplat::Message> out;
  kplat::Message m;
  while (kplat::peek_message(&m, window, first, last, kplat::kPeekRemove)) out.push_back(m);
  return out;
}

}  // namespace ui_test

namespace ui_test {

// Leaves the thread as a test found it: windows made by make_window are
// destroyed (with their timers) and every waiting message is dropped, so the
// tests also pass one after another in one process, in any order.
inline void cleanup() {
  for (kplat::Window window : created()) kplat::destroy_window(window);
  created().clear();
  drain();
  seen().clear();
}

}  // namespace ui_test
