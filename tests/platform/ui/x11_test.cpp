// Windows backed by a real X server (a private Xvfb named by
// KESTROVA_TEST_DISPLAY): a child window inside its parent shows the
// presented picture, repaints it when exposed again, and a button press sent
// to it arrives as a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <kestrova/kestrova_window.h>

#include "ui/surface.h"
#include "ui/test_hooks.h"
#include "ui/window.h"
#include "test_support.h"
#include "ui_test_util.h"

// Xlib last: its macros clash with names in the layer's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_find.h"

using namespace kplat;

namespace {

constexpr int kChildW = 64, kChildH = 48;

uint32_t pattern(int x, int y) {
  uint8_t r = x < kChildW / 2 ? 220 : 10;
  uint8_t g = static_cast<uint8_t>(y * 5);
  uint8_t b = x < kChildW / 2 ? 30 : 240;
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

// The X server and the window layer answer within moments; the limit is
// against a hang.
bool poll_until(const std::function<bool()>& done) {
  return kestrova_test::wait_until(done, std::chrono::seconds(30), std::chrono::milliseconds(20));
}

using kestrova_test::find_titled;

::Window first_child(Display* display, ::Window parent) {
  ::Window root_return, parent_return, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  ::Window child = count ? children[0] : 0;
  if (children) XFree(children);
  return child;
}

bool shows_pattern(Display* display, ::Window window) {
  XImage* image = XGetImage(display, window, 0, 0, kChildW, kChildH, AllPlanes, ZPixmap);
  if (!image) return false;
  bool same = true;
  for (int y = 0; y < kChildH && same; ++y)
    for (int x = 0; x < kChildW && same; ++x)
      same = (XGetPixel(image, x, y) & 0xFFFFFF) == pattern(x, y);
  XDestroyImage(image);
  return same;
}

}  // namespace

TEST(X11Backing, ChildShowsPresentedPictureAndFeedsMouse) {
  if (!kestrova_test::use_test_display()) GTEST_SKIP() << "KESTROVA_TEST_DISPLAY is not set";

  register_window_class({"X11 Host", 0, ui_test::record_proc});
  std::string title = "kestrova-x11-test-" + std::to_string(getpid());
  WindowCreate create;
  create.class_name = "X11 Host";
  create.title = title;
  create.style = kStyleVisible;
  // Spread over the screen so X tests of other programs running at the same
  // time on the same server rarely cover this window.
  create.x = 50 + getpid() % 900;
  create.y = 50 + (getpid() / 7) % 700;
  create.width = 200;
  create.height = 150;
  kplat::Window host = create_window(create);
  ASSERT_NE(host, kNoWindow);
  create.title.clear();
  create.parent = host;
  create.style = kStyleChild | kStyleVisible;
  create.x = 20;
  create.y = 30;
  create.width = kChildW;
  create.height = kChildH;
  kplat::Window child = create_window(create);
  ASSERT_NE(child, kNoWindow);

  Graphics* graphics = create_graphics();
  ASSERT_NE(graphics, nullptr);
  PresentParams params;
  params.device_window = child;
  Device* device = nullptr;
  ASSERT_EQ(graphics->create_device(DeviceType::Hardware, kDeviceMultithreaded, params, &device), kOk);
  Surface* back = nullptr;
  ASSERT_EQ(device->back_buffer(&back), kOk);
  LockedRect locked;
  ASSERT_EQ(back->lock(&locked, 0), kOk);
  for (int y = 0; y < kChildH; ++y)
    for (int x = 0; x < kChildW; ++x) {
      uint32_t v = pattern(x, y);
      std::memcpy(locked.bits + y * locked.pitch + x * 4, &v, 4);
    }
  back->unlock();
  ASSERT_EQ(device->present(), kOk);

  Display* probe = XOpenDisplay(nullptr);
  ASSERT_NE(probe, nullptr);
  XSetErrorHandler(kestrova_test::quiet_x_errors);
  ::Window top_xid = 0, child_xid = 0;
  ASSERT_TRUE(poll_until([&] {
    top_xid = find_titled(probe, title);
    child_xid = top_xid ? first_child(probe, top_xid) : 0;
    return child_xid != 0;
  })) << "the host and its child exist on the server";
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(probe, child_xid, &attributes));
  EXPECT_EQ(attributes.x, 20);
  EXPECT_EQ(attributes.y, 30);
  EXPECT_EQ(attributes.width, kChildW);
  // A window mapped after the present gets it on its first exposure.
  EXPECT_TRUE(poll_until([&] { return shows_pattern(probe, child_xid); }));

  // Cleared by someone else: the exposure that follows repaints the picture.
  XClearArea(probe, child_xid, 0, 0, 0, 0, True);
  XSync(probe, False);
  EXPECT_TRUE(poll_until([&] { return shows_pattern(probe, child_xid); }));

  // Hidden and shown again.
  show_window(host, false);
  show_window(host, true);
  EXPECT_TRUE(poll_until([&] { return shows_pattern(probe, child_xid); }));

  // A synthetic press inside the child arrives as a message for the child.
  XEvent event{};
  event.type = ButtonPress;
  event.xbutton.display = probe;
  event.xbutton.window = child_xid;
  event.xbutton.root = DefaultRootWindow(probe);
  event.xbutton.x = 5;
  event.xbutton.y = 7;
  event.xbutton.button = Button1;
  event.xbutton.same_screen = True;
  ASSERT_TRUE(XSendEvent(probe, child_xid, True, ButtonPressMask, &event));
  XFlush(probe);
  Message m;
  EXPECT_TRUE(poll_until([&] { return peek_message(&m, child, kMsgLButtonDown, kMsgLButtonDown, kPeekRemove); }));
  EXPECT_EQ(m.window, child);
  EXPECT_EQ(point_x(m.lparam), 5);
  EXPECT_EQ(point_y(m.lparam), 7);
  EXPECT_TRUE(m.wparam & kMouseKeyLeft);

  back->release();
  device->release();
  graphics->release();
  destroy_window(host);
  EXPECT_TRUE(poll_until([&] { return find_titled(probe, title) == 0; }));
  XCloseDisplay(probe);
}

// Keys typed into a window arrive as the layer's key messages: a character
// as kMsgChar, an arrow as kMsgKeyDown with its virtual key.
TEST(X11Backing, KeyPressesArriveAsKeyMessages) {
  if (!kestrova_test::use_test_display()) GTEST_SKIP() << "KESTROVA_TEST_DISPLAY is not set";

  register_window_class({"X11 Key Host", 0, ui_test::record_proc});
  const std::string title = "kestrova-x11-keys-" + std::to_string(getpid());
  WindowCreate create;
  create.class_name = "X11 Key Host";
  create.title = title;
  create.style = kStyleVisible;
  create.width = 120;
  create.height = 90;
  kplat::Window host = create_window(create);
  ASSERT_NE(host, kNoWindow);

  Display* probe = XOpenDisplay(nullptr);
  ASSERT_NE(probe, nullptr);
  XSetErrorHandler(kestrova_test::quiet_x_errors);
  ::Window xid = 0;
  ASSERT_TRUE(poll_until([&] { return (xid = find_titled(probe, title)) != 0; }));

  struct Press {
    KeySym symbol;
    uint32_t message;
    WParam wparam;
  };
  for (const Press& press : {Press{XK_q, kMsgChar, 'q'}, Press{XK_space, kMsgChar, ' '},
                             Press{XK_Left, kMsgKeyDown, kKeyLeft}, Press{XK_Up, kMsgKeyDown, kKeyUp}}) {
    XEvent event{};
    event.type = KeyPress;
    event.xkey.display = probe;
    event.xkey.window = xid;
    event.xkey.root = DefaultRootWindow(probe);
    event.xkey.keycode = XKeysymToKeycode(probe, press.symbol);
    event.xkey.same_screen = True;
    ASSERT_NE(event.xkey.keycode, 0u);
    ASSERT_TRUE(XSendEvent(probe, xid, True, KeyPressMask, &event));
    XFlush(probe);
    Message m;
    EXPECT_TRUE(poll_until([&] { return peek_message(&m, host, press.message, press.message, kPeekRemove); }))
        << "key " << press.symbol;
    EXPECT_EQ(m.wparam, press.wparam) << "key " << press.symbol;
  }
  destroy_window(host);
  XCloseDisplay(probe);
}

namespace {

// Opens KESTROVA_TEST_DISPLAY for the layer (DISPLAY) and for the test's
// own look at the server; nullptr when the test must skip.
Display* open_test_display() {
  if (!kestrova_test::use_test_display()) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display) XSetErrorHandler(kestrova_test::quiet_x_errors);
  return display;
}

// The next message of this thread that matches (wparam too unless 0),
// dispatching the others.
bool wait_for(uint32_t message, KestrovaWindow window, KestrovaMessage* found, uintptr_t wparam = 0) {
  return poll_until([&] {
    KestrovaMessage m;
    while (KestrovaHost_PeekMessage(&m, 0, 0, 0, 1) == 1) {
      if (m.message == message && m.window == window && (wparam == 0 || m.wparam == wparam)) {
        *found = m;
        return true;
      }
      KestrovaHost_DispatchMessage(&m);
    }
    return false;
  });
}

}  // namespace

TEST(X11Backing, WindowManagerCloseReachesTheOwner) {
  Display* probe = open_test_display();
  if (!probe) GTEST_SKIP() << "KESTROVA_TEST_DISPLAY is not set or does not open";
  const std::string title = "kestrova-x11-close-" + std::to_string(getpid());
  KestrovaWindow host = KestrovaHost_CreateWindow(title.c_str(), 120, 90, 1);
  ASSERT_NE(host, 0u);
  ::Window xid = 0;
  ASSERT_TRUE(poll_until([&] { return (xid = find_titled(probe, title)) != 0; }));

  // What a window manager sends when the user closes the window.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(probe, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(probe, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  ASSERT_TRUE(XSendEvent(probe, xid, False, NoEventMask, &event));
  XFlush(probe);

  KestrovaMessage close{};
  ASSERT_TRUE(wait_for(KESTROVA_MSG_CLOSE, host, &close)) << "the owner is told";
  KestrovaHost_DispatchMessage(&close);  // the default handling destroys it
  KestrovaMessage notice{};
  ASSERT_TRUE(wait_for(KESTROVA_MSG_DESTROY, 0, &notice));
  EXPECT_EQ(notice.wparam, host);
  EXPECT_EQ(KestrovaHost_IsWindow(host), 0);
  EXPECT_TRUE(poll_until([&] { return find_titled(probe, title) == 0; }));
  XCloseDisplay(probe);
}

TEST(X11Backing, WrappedHostWindowHoldsViewsAndEndsWithIt) {
  Display* probe = open_test_display();
  if (!probe) GTEST_SKIP() << "KESTROVA_TEST_DISPLAY is not set or does not open";
  // The host's own window, made by "its toolkit" on another connection.
  ::Window own = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 10, 10, 160, 120, 0, 0, 0);
  XMapWindow(probe, own);
  XSync(probe, False);

  KestrovaWindow wrapped = KestrovaHost_WrapX11Window(own);
  ASSERT_NE(wrapped, 0u);
  int w = 0, h = 0;
  ASSERT_TRUE(client_size(wrapped, &w, &h));
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);

  register_window_class({"X11 Wrapped View", 0, default_window_proc});
  WindowCreate create;
  create.class_name = "X11 Wrapped View";
  create.parent = wrapped;
  create.style = kStyleChild | kStyleVisible;
  create.width = 40;
  create.height = 30;
  kplat::Window view = create_window(create);
  ASSERT_NE(view, kNoWindow);
  ::Window view_xid = 0;
  ASSERT_TRUE(poll_until([&] { return (view_xid = first_child(probe, own)) != 0; })) << "the view is inside";

  // One host window stands for one layer window at a time.
  EXPECT_EQ(KestrovaHost_WrapX11Window(own), 0u);

  // Letting go of the wrapped window leaves the host's window alone.
  EXPECT_EQ(KestrovaHost_DestroyWindow(wrapped), 1);
  EXPECT_FALSE(is_window(view));
  KestrovaMessage notice{};
  ASSERT_TRUE(wait_for(KESTROVA_MSG_DESTROY, 0, &notice, wrapped));
  XSync(probe, False);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(probe, own, &attributes));

  // Wrapped again; now the host destroys its window: the layer window and
  // its view go too and the owner gets the notice.
  wrapped = KestrovaHost_WrapX11Window(own);
  ASSERT_NE(wrapped, 0u);
  create.parent = wrapped;
  view = create_window(create);
  ASSERT_NE(view, kNoWindow);
  XDestroyWindow(probe, own);
  XSync(probe, False);
  EXPECT_TRUE(poll_until([&] { return KestrovaHost_IsWindow(wrapped) == 0; }));
  EXPECT_FALSE(is_window(view));
  EXPECT_TRUE(wait_for(KESTROVA_MSG_DESTROY, 0, &notice, wrapped));
  XCloseDisplay(probe);
}
