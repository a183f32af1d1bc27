#include "cli_display.h"

#include <X11/Xlib.h>

namespace cli {

bool display_opens() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace cli
