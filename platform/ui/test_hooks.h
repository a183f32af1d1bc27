// Hooks that make the window, audio and drawing services deterministic in
// tests: a test clock, a scriptable audio device, mouse injection, window
// inspection, the last presented pictures and drawing failures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "surface.h"
#include "wave_out.h"
#include "window.h"

// The build used by the tests exports the hooks; the installed library keeps
// them hidden, so a host sees only the layer's real services.
#ifdef KPLAT_EXPORT_TEST_HOOKS
#define KPLAT_TEST_API __attribute__((visibility("default")))
#else
#define KPLAT_TEST_API __attribute__((visibility("hidden")))
#endif

namespace kplat {

// ---- test clock ------------------------------------------------------------------
// Replaces the layer clock (clock_ms and timer due times) by one that only
// moves when advanced. Pending timers keep their remaining time.
KPLAT_TEST_API void test_clock_install(uint32_t start_ms);
KPLAT_TEST_API void test_clock_advance(uint32_t ms);
KPLAT_TEST_API void test_clock_remove();

// ---- mouse -------------------------------------------------------------------------
// Feeds a mouse message through the same path as real input (leave tracking,
// double clicks, move coalescing). x and y are client coordinates.
KPLAT_TEST_API void inject_mouse(Window window, uint32_t message, int x, int y, WParam keys = 0);
// The pointer left the window.
KPLAT_TEST_API void inject_pointer_leave(Window window);
KPLAT_TEST_API CursorId current_cursor();

// ---- windows -------------------------------------------------------------------------
struct WindowInfo {
  std::string class_name;
  std::string title;
  Window parent = kNoWindow;
  bool message_only = false;
  bool visible = false;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  Rect rect;
};
KPLAT_TEST_API std::vector<Window> window_children(Window parent);
KPLAT_TEST_API bool window_rect(Window window, Rect* rect);  // relative to the parent
KPLAT_TEST_API bool window_info(Window window, WindowInfo* info);

// ---- presented pictures ------------------------------------------------------------------
struct PresentedPicture {
  Window window = kNoWindow;
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // width * 4 bytes per row, top row first
  uint64_t serial = 0;        // grows with every present, across all windows
};
KPLAT_TEST_API bool latest_presented(Window window, PresentedPicture* picture);
// Waits until the window has a picture with a serial above after_serial.
KPLAT_TEST_API bool wait_presented(Window window, uint64_t after_serial, int timeout_ms,
                              PresentedPicture* picture);

// ---- drawing failures --------------------------------------------------------------------
// Called before each drawing call; a non-zero result makes that call fail
// with it. An empty hook removes it.
using GraphicsFailureHook = std::function<HResult(GraphicsCall call)>;
KPLAT_TEST_API void set_graphics_failure_hook(GraphicsFailureHook hook);
// Extra bytes at the end of every row of surfaces created from now on.
KPLAT_TEST_API void set_surface_row_padding(int bytes);

// ---- scriptable audio device ----------------------------------------------------------------
// Replaces the audio backend until removed. Buffers complete only when the
// test says so, in the order they were written.
KPLAT_TEST_API void test_audio_install(int device_count);
KPLAT_TEST_API void test_audio_remove();
// The next `count` opens fail with `error`; the next `count` writes fail.
KPLAT_TEST_API void test_audio_fail_opens(int count, uint32_t error);
KPLAT_TEST_API void test_audio_fail_writes(int count, uint32_t error);
// Completes up to `count` queued buffers of the open test devices (none while
// a device is paused); returns how many completed.
KPLAT_TEST_API int test_audio_complete(int count);

// The ALSA PCM the default backend opens ("" for ALSA's "default"), e.g.
// "null" to run the real backend without sound hardware.
KPLAT_TEST_API void test_audio_alsa_pcm(const std::string& name);

struct TestAudioState {
  int open_devices = 0;
  int opens = 0;   // successful opens since install
  int writes = 0;  // accepted writes since install
  int queued = 0;  // buffers written and not yet returned
  bool paused = false;
  uint32_t volume = 0xFFFFFFFFu;
  WaveFormat format;            // of the last successful open
  std::vector<uint8_t> played;  // every accepted byte, in write order
};
KPLAT_TEST_API TestAudioState test_audio_state();

}  // namespace kplat
