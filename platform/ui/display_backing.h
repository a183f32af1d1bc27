// The seam between the headless window services and a real display. The
// window core tells the backing what happens to windows; the backing turns
// display input into detail::input_mouse / input_pointer_left calls. Neither
// side calls the other while holding its own lock.
#pragma once

#include <cstdint>
#include <string>

#include "window.h"

namespace kplat::detail {

class DisplayBacking {
 public:
  virtual ~DisplayBacking() = default;
  // parent is kNoWindow for a top-level window.
  virtual void create(Window window, Window parent, const Rect& rect, const std::string& title,
                      bool visible) = 0;
  // Makes the host's X11 window `xid` the backing of a top-level window;
  // false when it does not exist. Its size is written to rect.
  virtual bool adopt(Window window, uint64_t xid, Rect* rect) = 0;
  virtual void show(Window window, bool visible) = 0;
  virtual void destroy(Window window) = 0;
  virtual void set_cursor(Window window, CursorId cursor) = 0;
  // A tightly packed BGRA picture of width x height; kept for repainting.
  virtual void present(Window window, const uint8_t* bgra, int width, int height) = 0;
};

// The process's backing once a display has opened; nullptr while headless.
DisplayBacking* display_backing();
// The backing for a window about to be created: while there is none and
// DISPLAY is set, tries to open that display (again), and says on stderr
// when it does not open. nullptr when the window is headless.
DisplayBacking* display_backing_for_new_window();
// Defined by the X11 backing: nullptr when no display opens.
DisplayBacking* open_x11_backing();

}  // namespace kplat::detail
