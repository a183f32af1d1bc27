// The display named by DISPLAY, checked before the preview starts (kept
// apart: Xlib's macros clash with the window layer's names).
#pragma once

namespace cli {

// A connection to the display, held while the preview runs. An X server
// that resets when its last client leaves would otherwise reset between
// this check and the library's own connection, which would then fail and
// leave the preview playing without a window.
class DisplayHold {
 public:
  DisplayHold();
  ~DisplayHold();
  DisplayHold(const DisplayHold&) = delete;
  DisplayHold& operator=(const DisplayHold&) = delete;
  bool opened() const { return display_ != nullptr; }

 private:
  void* display_;  // the Xlib Display
};

}  // namespace cli
