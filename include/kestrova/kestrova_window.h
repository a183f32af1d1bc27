/* Kestrova: the windows and messages a host needs for the preview and for the
 * library's notify messages (libkestrova_platform). Usable from C11 and C++.
 *
 * The library and the host share one window layer. A window is a 4-byte
 * handle of that layer (never an X11 id). Each window belongs to the thread
 * that created it: that thread receives its messages with
 * KestrovaHost_GetMessage / KestrovaHost_PeekMessage and runs
 * KestrovaHost_DispatchMessage for them. Kestrova_Render must be called on
 * the thread that owns the preview's parent window, and that thread must keep
 * pumping its messages while the preview runs: the preview's ticks, timers
 * and audio completions are delivered through it.
 *
 * With a display (DISPLAY set) a top-level window is a real X11 window;
 * without one it is headless (the preview still runs, nothing is shown).
 * When DISPLAY names a display that does not open, the window is made
 * headless and a line on stderr names the display; each later window tries
 * that display again until it opens.
 * A host with its own toolkit (GTK, Qt, SDL, Xlib) wraps its X11 window with
 * KestrovaHost_WrapX11Window and passes the result as the preview's parent.
 *
 * Messages a host receives:
 * - MSG_CONVERT_END (2025), MSG_RENDER_END (2026), MSG_CROP_CHANGED (2027)
 *   (kestrova.h) on the window the host named as notify window.
 * - KESTROVA_MSG_CLOSE on a top-level window when the window manager asks to
 *   close it. Dispatching it destroys the window; a host that wants to keep
 *   the window does not dispatch it.
 * - KESTROVA_MSG_DESTROY as a thread message (window 0, wparam the window)
 *   once a window made by this header is destroyed, whatever the cause:
 *   KestrovaHost_DestroyWindow, a dispatched close, or a wrapped X11 window
 *   that went away. Its children, the preview's views, are gone with it, and
 *   a preview shown in it stops (it plays no further and posts no 2026);
 *   Kestrova_Destory then releases it.
 * - KESTROVA_MSG_QUIT ends KestrovaHost_GetMessage (result 0).
 */
#ifndef KESTROVA_WINDOW_H
#define KESTROVA_WINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KESTROVA_WINDOW_API __attribute__((visibility("default")))

/* A window of the layer; 0 is none. Same type as in kestrova.h. */
typedef uint32_t KestrovaWindow;

#define KESTROVA_MSG_DESTROY 0x0002u /* thread message: wparam the destroyed window */
#define KESTROVA_MSG_CLOSE 0x0010u   /* the window manager asks to close the window */
#define KESTROVA_MSG_QUIT 0x0012u    /* wparam the exit code */
#define KESTROVA_MSG_TIMER 0x0113u

typedef struct KestrovaMessage {
  KestrovaWindow window; /* 0 for a thread message */
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  uint32_t time_ms; /* the layer's millisecond clock when it was posted */
} KestrovaMessage;

/* Makes a top-level window of width x height pixels (1 to 32767), owned by
 * the calling thread; title is UTF-8 or null. visible 0 keeps it unmapped.
 * Returns the window, or 0 for a size out of range. */
KESTROVA_WINDOW_API KestrovaWindow KestrovaHost_CreateWindow(const char* title, int32_t width, int32_t height,
                                                              int32_t visible);

/* Wraps the host's own X11 window (an XID on the display named by DISPLAY)
 * as a top-level window owned by the calling thread, sized as the X11 window
 * is now. The preview's views become X11 children of it. The layer never
 * destroys the X11 window; when the host destroys it, the wrapped window is
 * destroyed too (see KESTROVA_MSG_DESTROY). Returns 0 without a display or
 * for an XID that does not exist. */
KESTROVA_WINDOW_API KestrovaWindow KestrovaHost_WrapX11Window(unsigned long xid);

/* Destroys the window and its children from any thread. 1, or 0 when the
 * window does not exist. A wrapped X11 window stays; only the layer lets go. */
KESTROVA_WINDOW_API int32_t KestrovaHost_DestroyWindow(KestrovaWindow window);

/* 1 while the window exists, else 0. Any thread. */
KESTROVA_WINDOW_API int32_t KestrovaHost_IsWindow(KestrovaWindow window);

/* Waits for the next message of the calling thread (window 0: every window
 * and thread message; first and last 0, 0: every message number) and
 * removes it. 1 for a message, 0 for KESTROVA_MSG_QUIT, -1 for a null
 * message pointer. Messages sent by other threads are run inside the call. */
KESTROVA_WINDOW_API int32_t KestrovaHost_GetMessage(KestrovaMessage* message, KestrovaWindow window, uint32_t first,
                                                    uint32_t last);

/* As KestrovaHost_GetMessage without waiting: 1 when a message was there
 * (removed when remove is non-zero), else 0; -1 for a null pointer. */
KESTROVA_WINDOW_API int32_t KestrovaHost_PeekMessage(KestrovaMessage* message, KestrovaWindow window,
                                                     uint32_t first, uint32_t last, int32_t remove);

/* Runs the window's procedure for the message on the calling thread (the
 * library's timers and audio completions run here). Returns its result. */
KESTROVA_WINDOW_API intptr_t KestrovaHost_DispatchMessage(const KestrovaMessage* message);

/* Posts a message to the window's owner thread from any thread; window 0
 * posts a thread message to the calling thread. 1, or 0 when the window
 * does not exist. */
KESTROVA_WINDOW_API int32_t KestrovaHost_PostMessage(KestrovaWindow window, uint32_t message, uintptr_t wparam,
                                                     intptr_t lparam);

/* Makes the calling thread's KestrovaHost_GetMessage return 0. */
KESTROVA_WINDOW_API void KestrovaHost_PostQuitMessage(int32_t exit_code);

#ifdef __cplusplus
}
#endif

#endif /* KESTROVA_WINDOW_H */
