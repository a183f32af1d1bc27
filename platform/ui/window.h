// Window services of the platform layer: window classes and windows, one
// message queue per thread, posted and sent messages, timers, mouse input,
// mouse-leave tracking, cursors and the millisecond clock.
//
// A window is a 4-byte handle. A window belongs to the thread that created it:
// its messages and timers are retrieved by that thread's get/peek calls, and
// its procedure runs on that thread. When a display is available (DISPLAY
// set) top-level and child windows are backed by X11 windows that show the
// last presented picture and feed real mouse and key input; otherwise windows are
// headless and only exist in this layer. A display that does not open is
// tried again at the next window creation; the windows made before it opened
// stay headless.
#pragma once

#include <cstdint>
#include <string>

#include "../kernel/kernel.h"

namespace kplat {

using Window = uint32_t;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

constexpr Window kNoWindow = 0;
// Parent value that makes a message-only window: it has no position, is never
// shown and only receives posted and sent messages and timers.
constexpr Window kMessageOnlyParent = 0xFFFFFFFDu;

// ---- message numbers ---------------------------------------------------------
constexpr uint32_t kMsgNull = 0x0000;
constexpr uint32_t kMsgDestroy = 0x0002;
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgQuit = 0x0012;
constexpr uint32_t kMsgKeyDown = 0x0100;  // wParam: a virtual key (kKey...)
constexpr uint32_t kMsgChar = 0x0102;     // wParam: the typed character (Latin-1)
constexpr uint32_t kMsgTimer = 0x0113;
constexpr uint32_t kMsgMouseMove = 0x0200;
constexpr uint32_t kMsgLButtonDown = 0x0201;
constexpr uint32_t kMsgLButtonUp = 0x0202;
constexpr uint32_t kMsgLButtonDblClk = 0x0203;
constexpr uint32_t kMsgRButtonDown = 0x0204;
constexpr uint32_t kMsgRButtonUp = 0x0205;
constexpr uint32_t kMsgRButtonDblClk = 0x0206;
constexpr uint32_t kMsgMButtonDown = 0x0207;
constexpr uint32_t kMsgMButtonUp = 0x0208;
constexpr uint32_t kMsgMButtonDblClk = 0x0209;
constexpr uint32_t kMsgNcMouseLeave = 0x02A2;
constexpr uint32_t kMsgMouseLeave = 0x02A3;
constexpr uint32_t kMsgWaveOutOpen = 0x03BB;   // waveOut device opened
constexpr uint32_t kMsgWaveOutClose = 0x03BC;  // waveOut device closed
constexpr uint32_t kMsgWaveOutDone = 0x03BD;   // wParam device, lParam WaveHeader*
constexpr uint32_t kMsgUser = 0x0400;

// Key-state bits in the wParam of mouse messages.
constexpr WParam kMouseKeyLeft = 0x0001;
constexpr WParam kMouseKeyRight = 0x0002;
constexpr WParam kMouseKeyMiddle = 0x0010;

// Virtual keys of kMsgKeyDown for keys that type no character.
constexpr WParam kKeyPageUp = 0x21;
constexpr WParam kKeyPageDown = 0x22;
constexpr WParam kKeyEnd = 0x23;
constexpr WParam kKeyHome = 0x24;
constexpr WParam kKeyLeft = 0x25;
constexpr WParam kKeyUp = 0x26;
constexpr WParam kKeyRight = 0x27;
constexpr WParam kKeyDown = 0x28;

// Signed 16-bit coordinates packed into and read from a mouse lParam.
constexpr LParam make_point_lparam(int x, int y) {
  return static_cast<LParam>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                             static_cast<uint32_t>(x & 0xFFFF));
}
constexpr int point_x(LParam lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }
constexpr int point_y(LParam lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }

// ---- classes and windows -----------------------------------------------------
using WindowProc = LResult (*)(Window window, uint32_t message, WParam wparam, LParam lparam);
// Called on dispatch of a timer message that was set with a procedure.
using TimerProc = void (*)(Window window, uint32_t message, uintptr_t id, uint32_t time_ms);

// Class styles.
constexpr uint32_t kClassDoubleClicks = 0x0008;  // button presses may become double clicks

// Window styles (only what this layer interprets; others are kept as given).
constexpr uint32_t kStyleChild = 0x40000000;
constexpr uint32_t kStyleVisible = 0x10000000;
constexpr uint32_t kStyleClipSiblings = 0x04000000;
constexpr uint32_t kStyleClipChildren = 0x02000000;
constexpr uint32_t kExStyleTopmost = 0x00000008;

struct WindowClass {
  std::string name;
  uint32_t style = 0;
  WindowProc procedure = nullptr;
};

struct WindowCreate {
  std::string class_name;
  std::string title;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  Window parent = kNoWindow;  // kNoWindow: top-level; kMessageOnlyParent: message-only
  // A host's own X11 window to stand for this top-level window instead of a
  // new one: the layer draws into it, never destroys it, and destroys the
  // layer window when the X11 window goes away. Fails without a display.
  uint64_t host_xid = 0;
  // The owner thread gets kMsgDestroy (window 0, wParam this window) once the
  // window is destroyed, by whatever cause.
  bool notify_owner_on_destroy = false;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Registers a class for this process. Fails (false) for an empty name, a
// missing procedure or a name that is already registered.
KPLAT_API bool register_window_class(const WindowClass& window_class);
// Creates a window owned by the calling thread. Returns kNoWindow for an
// unknown class, a parent that does not exist, or a child style without a
// parent.
KPLAT_API Window create_window(const WindowCreate& create);
// Destroys a window and its children from any thread: their pending posted
// messages and timers are dropped and senders waiting on them are released.
KPLAT_API bool destroy_window(Window window);
KPLAT_API bool is_window(Window window);
KPLAT_API bool show_window(Window window, bool visible);
// The one extra value each window carries for its owner (0 when new).
KPLAT_API bool set_window_value(Window window, intptr_t value);
KPLAT_API intptr_t window_value(Window window);
KPLAT_API bool client_size(Window window, int* width, int* height);
// Default handling: kMsgClose destroys the window; every message gives 0.
KPLAT_API LResult default_window_proc(Window window, uint32_t message, WParam wparam, LParam lparam);

// ---- messages ------------------------------------------------------------------
struct Message {
  Window window = kNoWindow;
  uint32_t message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  uint32_t time_ms = 0;
};

constexpr uint32_t kPeekNoRemove = 0;
constexpr uint32_t kPeekRemove = 1;

// Queues a message for the window's thread (any thread may post). Window
// kNoWindow posts a message without a window to the calling thread's queue.
// False when the window does not exist.
KPLAT_API bool post_message(Window window, uint32_t message, WParam wparam, LParam lparam);
// Runs the window procedure and returns its result. From another thread the
// call waits until the owner thread's get/peek runs it (0 if the window is
// destroyed first); the waiting thread keeps serving messages sent to it.
KPLAT_API LResult send_message(Window window, uint32_t message, WParam wparam, LParam lparam);
// Asks the calling thread's get_message to return false.
KPLAT_API void post_quit_message(int exit_code);

// Retrieval order: messages sent from other threads are run first; then the
// oldest posted message that passes the filters; then a due timer (a timer
// message is made only when no posted message waits); then the quit request.
// Filters: window kNoWindow takes every message of the thread; a range of
// 0, 0 takes every message number.
KPLAT_API bool peek_message(Message* message, Window window, uint32_t first, uint32_t last,
                            uint32_t flags);
// Waits for a message. Returns false for the quit request (its exit code in
// wparam), true otherwise.
KPLAT_API bool get_message(Message* message, Window window, uint32_t first, uint32_t last);
// Runs the window procedure for the message; a timer message that carries a
// timer procedure runs that procedure instead.
KPLAT_API LResult dispatch_message(const Message& message);

// ---- timers ----------------------------------------------------------------------
// Sets or replaces timer (window, id): the first message is due interval_ms
// from now, then every interval_ms from the time the previous one was taken.
// Returns the id, or 0 when the window does not exist or id is 0.
KPLAT_API uintptr_t set_timer(Window window, uintptr_t id, uint32_t interval_ms, TimerProc procedure);
KPLAT_API bool kill_timer(Window window, uintptr_t id);

// Milliseconds of the layer's clock (monotonic, wraps at 2^32); a test clock
// can stand in for it (test_hooks.h).
KPLAT_API uint32_t clock_ms();

// ---- mouse and cursors --------------------------------------------------------------
// Asks for one kMsgMouseLeave when the pointer next leaves the window; posted
// at once when the pointer is not in the window now.
KPLAT_API bool track_mouse_leave(Window window);

enum class CursorId : uint32_t {
  None = 0,
  Arrow = 32512,
  SizeNwse = 32642,
  SizeNesw = 32643,
  SizeWe = 32644,
  SizeNs = 32645,
  Hand = 32649,
};
// A cursor handle for a standard cursor id; None for an unknown id.
KPLAT_API CursorId load_cursor(CursorId id);
// Shows the cursor over the window under the pointer; returns the previous one.
KPLAT_API CursorId set_cursor(CursorId cursor);

}  // namespace kplat
