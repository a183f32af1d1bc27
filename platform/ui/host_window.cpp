// The C interface a host uses for its windows and messages
// (include/kestrova/kestrova_window.h), over the layer's window services.
#include "kestrova/kestrova_window.h"

#include <mutex>

#include "window.h"

namespace {

constexpr const char* kHostClassName = "KestrovaHostWindow";
constexpr int32_t kMaxSide = 32767;

// Host threads may create their first windows at the same moment; call_once lets one register the
// class while the others wait for it.
bool register_host_class() {
  static std::once_flag once;
  std::call_once(once, [] { kplat::register_window_class({kHostClassName, 0, kplat::default_window_proc}); });
  return true;
}

// Sets the class and the owner notice itself, so both ways of making a host window get the same
// default procedure.
KestrovaWindow create_host_window(kplat::WindowCreate create) {
  register_host_class();
  create.class_name = kHostClassName;
  create.notify_owner_on_destroy = true;
  return kplat::create_window(create);
}

// The braces fill KestrovaMessage by position, so the order here must follow the order of its
// fields.
void to_c(const kplat::Message& from, KestrovaMessage* to) {
  *to = {from.window, from.message, from.wparam, from.lparam, from.time_ms};
}

}  // namespace

extern "C" {

// A side outside 1 to 32767 returns 0 before anything is created. A null title counts as an empty
// one.
KestrovaWindow KestrovaHost_CreateWindow(const char* title, int32_t width, int32_t height, int32_t visible) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
  kplat::WindowCreate create;
  create.title = title ? title : "";
  create.style = visible ? kplat::kStyleVisible : 0;
  create.width = width;
  create.height = height;
  return create_host_window(create);
}

KestrovaWindow KestrovaHost_WrapX11Window(unsigned long xid) {
  if (xid == 0) return 0;
  kplat::WindowCreate create;
  create.style = kplat::kStyleVisible;
  create.host_xid = xid;
  return create_host_window(create);
}

int32_t KestrovaHost_DestroyWindow(KestrovaWindow window) { return kplat::destroy_window(window) ? 1 : 0; }

int32_t KestrovaHost_IsWindow(KestrovaWindow window) { return kplat::is_window(window) ? 1 : 0; }

// Blocks until a message passes the filters. Returns 1 for a message, 0 for quit and -1 for a null
// `message`, so a loop that only tests for non-zero would run on after -1.
int32_t KestrovaHost_GetMessage(KestrovaMessage* message, KestrovaWindow window, uint32_t first, uint32_t last) {
  if (!message) return -1;
  kplat::Message m;
  const bool got = kplat::get_message(&m, window, first, last);
  to_c(m, message);
  // Must come after to_c, which would overwrite it.
  if (!got) message->message = KESTROVA_MSG_QUIT;
  return got ? 1 : 0;
}

// Never waits. With nothing to fetch it returns 0 and leaves `message` untouched. Quit returns 1
// here like any other message, so a peeking loop has to test the message number itself.
int32_t KestrovaHost_PeekMessage(KestrovaMessage* message, KestrovaWindow window, uint32_t first, uint32_t last,
                                 int32_t remove) {
  if (!message) return -1;
  kplat::Message m;
  if (!kplat::peek_message(&m, window, first, last, remove ? kplat::kPeekRemove : kplat::kPeekNoRemove)) return 0;
  to_c(m, message);
  return 1;
}

// wparam and lparam must come back as they were fetched: for a timer message they are what
// dispatch_message matches against the live timers.
intptr_t KestrovaHost_DispatchMessage(const KestrovaMessage* message) {
  if (!message) return 0;
  return kplat::dispatch_message({message->window, message->message, message->wparam, message->lparam,
                                  message->time_ms});
}

int32_t KestrovaHost_PostMessage(KestrovaWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return kplat::post_message(window, message, wparam, lparam) ? 1 : 0;
}

void KestrovaHost_PostQuitMessage(int32_t exit_code) { kplat::post_quit_message(exit_code); }

}  // extern "C"
