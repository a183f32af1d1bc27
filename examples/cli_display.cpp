/*
 * Opens the default X display for an object's lifetime, tolerating failure.
 */
#include "cli_display.h"

#include <X11/Xlib.h>

namespace cli {

DisplayHold::DisplayHold() : display_(XOpenDisplay(nullptr)) {}

DisplayHold::~DisplayHold() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace cli
