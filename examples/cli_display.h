// Whether the display named by DISPLAY opens (kept apart: Xlib's macros
// clash with the window layer's names).
#pragma once

namespace cli {
bool display_opens();
}
