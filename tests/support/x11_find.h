// Helpers for tests that look at a real X server: finding a top-level
// window by its title, ignoring errors. Include after the layer's headers:
// Xlib's macros clash with them.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace kestrova_test {

// An Xlib error handler that ignores errors: a window a test looks at may
// be gone by the time it asks.
inline int quiet_x_errors(Display*, XErrorEvent*) { return 0; }

// The top-level X window with this title, or 0.
inline ::Window find_titled(Display* display, const std::string& title) {
  ::Window root_return, parent_return, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// The first window with this title among all windows below `under`
// (depth first), or 0.
inline ::Window find_titled_below(Display* display, ::Window under, const std::string& title) {
  ::Window root_return, parent_return, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, under, &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found) found = find_titled_below(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace kestrova_test
