// X11 backing of the window services: a real X window for every top-level
// and child window, real mouse and key input turned into the layer's messages, the
// last presented picture drawn and redrawn on exposure. Xlib runs in thread
// mode and every call goes through one display lock; an event thread reads
// the connection and hands input to the window core without that lock.
// The layer's headers come first: Xlib defines macros (None, True, ...)
// that would clash with names declared there.
#include "display_backing.h"
#include "window_state.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kplat::detail {

namespace {

// Gives layer windows a counterpart on an X display and feeds what happens there back as messages.
// Calls from the window core look up the X window by layer handle and issue Xlib requests under
// one display lock. A detached event thread drains the connection under that lock, turns events
// into small closures and runs them after releasing it, as they may call back into this code. The
// last picture of each window is kept so that exposure can be answered without the presenter. X
// protocol errors are ignored, because Xlib's default handler would end the process when a request
// meets a window that is already gone.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Kept apart from the window core's record because it is guarded by the display lock, not by the
// state lock.
struct Backed {
  ::Window xid = 0;
  // Unqualified Window is the layer's handle here; ::Window is Xlib's id. kNoWindow for top-level
  // and adopted windows.
  Window parent = kNoWindow;
  std::vector<uint8_t> picture;  // last present, tight BGRA
  // The picture holds exactly picture_w * picture_h * 4 bytes; present() sets all three together.
  int picture_w = 0, picture_h = 0;
  bool host_owned = false;  // the host's own window: never destroyed here
};

// Counts the zero bits below the mask: 0xFF00 gives 8, 0xFF0000 gives 16. A mask of 0 gives 0 and
// does not loop for ever.
int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Public methods take lock_ themselves, while those ending in _locked expect it held. The mutex is
// not recursive, so a _locked method must never call a public one.
class X11Backing final : public DisplayBacking {
 public:
  explicit X11Backing(Display* display) : display_(display) {
    screen_ = DefaultScreen(display_);
    visual_ = DefaultVisual(display_, screen_);
    depth_ = DefaultDepth(display_, screen_);
    // With these masks a pixel is 0xRRGGBB, which on a little-endian machine is the B, G, R byte
    // order of the stored picture, so draw_locked can hand it to Xlib unconverted.
    direct_ = depth_ >= 24 && visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 &&
              visual_->blue_mask == 0xFF;
    delete_atom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    // Started at the end of the constructor body, when all members exist and the fields its
    // drawing and close handling read are set.
    events_ = std::thread([this] { event_loop(); });
    events_.detach();  // lives as long as the process
  }

  void create(Window window, Window parent, const Rect& rect, const std::string& title,
              bool visible) override {
    std::lock_guard guard(lock_);
    ::Window parent_xid = RootWindow(display_, screen_);
    Window backed_parent = kNoWindow;
    if (parent != kNoWindow) {
      auto it = windows_.find(parent);
      // A parent made before the display opened has no X window: its
      // children stay headless with it rather than appear on their own.
      if (it == windows_.end()) return;
      parent_xid = it->second.xid;
      backed_parent = parent;
    }
    // X refuses a window of zero width or height, so a 0 x 0 window is made 1 x 1 here while the
    // window core goes on reporting 0 x 0. The black background shows until a picture is
    // presented.
    unsigned long black = BlackPixel(display_, screen_);
    ::Window xid = XCreateSimpleWindow(display_, parent_xid, rect.x, rect.y, std::max(rect.width, 1),
                                       std::max(rect.height, 1), 0, black, black);
    XSelectInput(display_, xid,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | KeyPressMask);
    // Only top-level windows get a close button from the window manager. By taking part in this
    // protocol they receive a ClientMessage on close; otherwise the manager may cut the whole
    // connection.
    if (backed_parent == kNoWindow) XSetWMProtocols(display_, xid, &delete_atom_, 1);
    if (!title.empty()) XStoreName(display_, xid, title.c_str());
    if (visible) XMapWindow(display_, xid);
    XFlush(display_);
    // Both maps are filled before the lock is released, so the event thread cannot meet an event
    // of the new window without knowing its handle.
    windows_[window] = {xid, backed_parent, {}, 0, 0};
    by_xid_[xid] = window;
  }

  bool adopt(Window window, uint64_t xid, Rect* rect) override {
    std::lock_guard guard(lock_);
    if (by_xid_.count(static_cast<::Window>(xid))) return false;  // stands for another window already
    XWindowAttributes attributes;
    // Fails for an id that names no window. The request waits for the server's answer, so the size
    // is current.
    if (!XGetWindowAttributes(display_, static_cast<::Window>(xid), &attributes)) return false;
    // Only its destruction matters here (it ends the layer window); the
    // host's own connection keeps its own event selection.
    XSelectInput(display_, static_cast<::Window>(xid), StructureNotifyMask);
    XFlush(display_);
    *rect = {0, 0, attributes.width, attributes.height};
    windows_[window] = {static_cast<::Window>(xid), kNoWindow, {}, 0, 0, true};
    by_xid_[static_cast<::Window>(xid)] = window;
    return true;
  }

  void show(Window window, bool visible) override {
    std::lock_guard guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    if (visible)
      XMapWindow(display_, it->second.xid);
    else
      XUnmapWindow(display_, it->second.xid);
    XFlush(display_);
  }

  void destroy(Window window) override {
    std::lock_guard guard(lock_);
    auto it = windows_.find(window);
    // Also the normal end for headless windows and for a host window whose DestroyNotify has
    // already removed the entry.
    if (it == windows_.end()) return;
    // For a host's window only the event selection is withdrawn; the window itself stays as it is.
    if (it->second.host_owned)
      XSelectInput(display_, it->second.xid, NoEventMask);
    else
      XDestroyWindow(display_, it->second.xid);
    XFlush(display_);
    // The xid is read from the entry, so this erase must come before the one that frees the entry.
    by_xid_.erase(it->second.xid);
    windows_.erase(it);
  }

  void set_cursor(Window window, CursorId cursor) override {
    std::lock_guard guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    unsigned shape;
    switch (cursor) {
      case CursorId::Hand: shape = XC_hand2; break;
      // The X cursor font has no two-headed diagonal arrows, so corner shapes serve for the
      // diagonal sizes.
      case CursorId::SizeNwse: shape = XC_bottom_right_corner; break;
      case CursorId::SizeNesw: shape = XC_bottom_left_corner; break;
      case CursorId::SizeWe: shape = XC_sb_h_double_arrow; break;
      case CursorId::SizeNs: shape = XC_sb_v_double_arrow; break;
      // Covers Arrow and also None, which shows the plain arrow and does not hide the pointer.
      default: shape = XC_left_ptr; break;
    }
    // One X cursor is made per shape and shared by all windows; later calls reuse it.
    auto cached = cursors_.find(shape);
    if (cached == cursors_.end()) cached = cursors_.emplace(shape, XCreateFontCursor(display_, shape)).first;
    XDefineCursor(display_, it->second.xid, cached->second);
    XFlush(display_);
  }

  void present(Window window, const uint8_t* bgra, int width, int height) override {
    std::lock_guard guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    Backed& backed = it->second;
    // Copies the pixels, so the caller may reuse its buffer on return; bgra must hold width *
    // height * 4 bytes. The cast makes the whole product 64-bit on a 64-bit build: 40000 x 20000 x
    // 4 is 3,200,000,000, too much for an int.
    backed.picture.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
    backed.picture_w = width;
    backed.picture_h = height;
    draw_locked(backed);
  }

 private:
  void draw_locked(Backed& backed) {
    // Nothing presented yet, so an exposed window keeps its background.
    if (backed.picture.empty()) return;
    int w = backed.picture_w, h = backed.picture_h;
    std::vector<uint8_t> pixels;
    char* data = reinterpret_cast<char*>(backed.picture.data());
    if (!direct_) {
      // A separate buffer, because the stored picture must stay BGRA for the next redraw.
      pixels.resize(backed.picture.size());
      int rs = mask_shift(visual_->red_mask), gs = mask_shift(visual_->green_mask),
          bs = mask_shift(visual_->blue_mask);
      for (size_t i = 0; i < backed.picture.size(); i += 4) {
        // Each colour byte moves to the place its mask names and alpha is dropped. With red in
        // 0xFF, green in 0xFF00 and blue in 0xFF0000, the bytes B=0x12, G=0x34, R=0x56 become
        // 0x123456.
        uint32_t v = ((static_cast<uint32_t>(backed.picture[i + 2]) << rs) & visual_->red_mask) |
                     ((static_cast<uint32_t>(backed.picture[i + 1]) << gs) & visual_->green_mask) |
                     ((static_cast<uint32_t>(backed.picture[i]) << bs) & visual_->blue_mask);
        std::memcpy(&pixels[i], &v, 4);
      }
      data = reinterpret_cast<char*>(pixels.data());
    }
    // The image only borrows data, so pixels must live until XPutImage has returned. Rows are w *
    // 4 bytes without padding.
    XImage* image = XCreateImage(display_, visual_, depth_, ZPixmap, 0, data, w, h, 32, w * 4);
    if (!image) return;
    GC gc = DefaultGC(display_, screen_);
    XPutImage(display_, backed.xid, gc, image, 0, 0, 0, 0, w, h);
    image->data = nullptr;  // the pixels are not Xlib's to free
    XDestroyImage(image);
    XFlush(display_);
  }

  // Reads the connection; input is handed to the window core after the
  // display lock is released.
  void event_loop() {
    int fd = ConnectionNumber(display_);
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // The 20 ms limit matters: an Xlib call on another thread may have read events into Xlib's
      // own queue, and then the socket has nothing to report. The timeout makes the loop reach
      // XPending anyway.
      poll(&p, 1, 20);
      std::vector<std::function<void()>> input;
      {
        std::lock_guard guard(lock_);
        while (XPending(display_)) {
          XEvent event;
          XNextEvent(display_, &event);
          translate_locked(event, input);
        }
      }
      // Run in arrival order with lock_ free. destroy_window, for one, comes back through
      // destroy(), which locks it again and would deadlock if it were still held.
      for (auto& deliver : input) deliver();
    }
  }

  // X counts the middle button as 2 and the right one as 3. Left and right held together give
  // 0x0001 | 0x0002 = 0x0003.
  static WParam keys_of(unsigned state) {
    WParam keys = 0;
    if (state & Button1Mask) keys |= kMouseKeyLeft;
    if (state & Button2Mask) keys |= kMouseKeyMiddle;
    if (state & Button3Mask) keys |= kMouseKeyRight;
    return keys;
  }

  // 0 stands for a key without a virtual key here; the caller then posts no kMsgKeyDown.
  static WParam virtual_key_of(KeySym symbol) {
    switch (symbol) {
      case XK_Left: return kKeyLeft;
      case XK_Right: return kKeyRight;
      case XK_Up: return kKeyUp;
      case XK_Down: return kKeyDown;
      case XK_Home: return kKeyHome;
      case XK_End: return kKeyEnd;
      case XK_Page_Up: return kKeyPageUp;
      case XK_Page_Down: return kKeyPageDown;
      default: return 0;
    }
  }

  void translate_locked(const XEvent& event, std::vector<std::function<void()>>& input) {
    auto found = by_xid_.find(event.xany.window);
    // Events can still be queued for a window that has since been destroyed; they are dropped.
    if (found == by_xid_.end()) return;
    Window window = found->second;
    switch (event.type) {
      case Expose:
        // count tells how many Expose events of the same batch still follow. Drawing waits for the
        // last, as the whole picture is put each time.
        if (event.xexpose.count == 0) draw_locked(windows_[window]);
        break;
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        uint32_t message;
        WParam bit;
        bool press = event.type == ButtonPress;
        if (b.button == Button1) {
          message = press ? kMsgLButtonDown : kMsgLButtonUp;
          bit = kMouseKeyLeft;
        } else if (b.button == Button3) {
          message = press ? kMsgRButtonDown : kMsgRButtonUp;
          bit = kMouseKeyRight;
        } else if (b.button == Button2) {
          message = press ? kMsgMButtonDown : kMsgMButtonUp;
          bit = kMouseKeyMiddle;
        } else {
          break;  // wheel
        }
        // X reports the buttons as they were before the event, so the changed one is added or
        // removed by hand. Pressing left while right is held gives 0x0002 | 0x0001 = 0x0003;
        // releasing left again gives 0x0003 & ~0x0001 = 0x0002.
        WParam keys = press ? (keys_of(b.state) | bit) : (keys_of(b.state) & ~bit);
        int x = b.x, y = b.y;
        // Captured by value, since event is overwritten long before the closure runs.
        input.push_back([=] { input_mouse(window, message, x, y, keys); });
        break;
      }
      case MotionNotify: {
        const XMotionEvent& m = event.xmotion;
        int x = m.x, y = m.y;
        WParam keys = keys_of(m.state);
        input.push_back([=] { input_mouse(window, kMsgMouseMove, x, y, keys); });
        break;
      }
      // Handled as a move, so the window core learns of the pointer even if it enters and then
      // rests.
      case EnterNotify: {
        const XCrossingEvent& c = event.xcrossing;
        int x = c.x, y = c.y;
        WParam keys = keys_of(c.state);
        input.push_back([=] { input_mouse(window, kMsgMouseMove, x, y, keys); });
        break;
      }
      case KeyPress: {
        // A copy, because XLookupString takes a pointer to a non-const event.
        XKeyEvent key = event.xkey;
        char text[8] = {};
        KeySym symbol = 0;
        const int length = XLookupString(&key, text, sizeof text, &symbol, nullptr);
        const WParam virtual_key = virtual_key_of(symbol);
        if (virtual_key) input.push_back([=] { post_message(window, kMsgKeyDown, virtual_key, 0); });
        // Keys that yield no text, such as the arrows, have length 0 and post no character.
        if (length == 1) {
          // Going through unsigned char keeps Latin-1 above 127 positive: byte 0xE9 becomes 233
          // and is not sign-extended.
          const WParam typed = static_cast<unsigned char>(text[0]);
          input.push_back([=] { post_message(window, kMsgChar, typed, 0); });
        }
        break;
      }
      case LeaveNotify:
        input.push_back([=] { input_pointer_left(window); });
        break;
      case DestroyNotify:
        // Only a host's window reports this (its own are destroyed here).
        if (event.xdestroywindow.window == event.xany.window && windows_[window].host_owned) {
          // Both entries go before destroy_window is queued, so its later call to destroy() finds
          // nothing and sends no request for the dead X window.
          by_xid_.erase(found);
          windows_.erase(window);
          input.push_back([=] { destroy_window(window); });
        }
        break;
      // The close is only posted, so the window's procedure decides; default_window_proc is what
      // destroys the window.
      case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == delete_atom_)
          input.push_back([=] { post_message(window, kMsgClose, 0, 0); });
        break;
      default:
        break;
    }
  }

  std::mutex lock_;  // the one display lock
  Display* display_;
  int screen_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  bool direct_ = true;
  Atom delete_atom_ = 0;
  std::thread events_;
  // windows_ and by_xid_ mirror each other: an entry is added to or removed from both under the
  // same hold of lock_. The event code relies on this when it indexes windows_ with a handle found
  // in by_xid_.
  std::unordered_map<Window, Backed> windows_;
  std::unordered_map<::Window, Window> by_xid_;
  std::unordered_map<unsigned, Cursor> cursors_;
};

}  // namespace

DisplayBacking* open_x11_backing() {
  // Has to precede the other Xlib calls, since the event thread and window threads share the
  // connection.
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  // The handler is set for the process, not for this one connection.
  XSetErrorHandler(ignore_x_errors);
  // Never deleted, as the detached event thread uses it until the process ends.
  return new X11Backing(display);
}

}  // namespace kplat::detail
