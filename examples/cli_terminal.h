// The terminal in raw mode for single-key input, restored on every way out
// (also when a second Ctrl-C ends the process at once).
#pragma once

#include <termios.h>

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

}  // namespace cli
