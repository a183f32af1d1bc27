// Keys from the terminal: raw mode for single keys, restored on every way
// out (also when a second Ctrl-C ends the process at once).
#pragma once

#include <termios.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ui/window.h"

namespace cli {

class RawTerminal {
 public:
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Reads the terminal (or keys piped in) and posts them to the window's
// thread as the window's own key messages, so keys typed in the terminal
// and in the window take one path. The terminal is raw while it runs.
class TerminalKeys {
 public:
  // `seen`, when given, also hears each character on the reading thread, as
  // it is posted (the window's thread may be busy).
  explicit TerminalKeys(kplat::Window window, std::function<void(unsigned char)> seen = nullptr);
  ~TerminalKeys();
  // True once the input has ended: no more keys can come from it.
  bool ended() const { return ended_.load(); }

 private:
  bool read_byte(unsigned char* c);
  void run();

  RawTerminal terminal_;
  kplat::Window window_;
  std::function<void(unsigned char)> seen_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace cli
