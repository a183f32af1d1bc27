// The controls of a running preview: seek, pause and resume with the pause
// timer, volume, and the preview's part of the abort.
#pragma once

#include <cstdint>

#include "converter.h"
#include "ui/window.h"

namespace kestrova {

// While paused, this 100 ms timer on the host's main window asks the render
// thread to redraw the current picture (crop changes, effects, the border).
constexpr uintptr_t PAUSE_TIMER_ID = 1001;
constexpr uint32_t PAUSE_TIMER_PERIOD_MS = 100;

// Moves the global preview to a position of output time (clamped to the
// list) and shows its first picture there: 0, or -1 when no preview runs.
int32_t seek_render(int64_t position);

// Stop and restart the clock; nothing while the converter is stopped.
int32_t pause_render(ConverterObj* converter);
int32_t resume_render(ConverterObj* converter);
void pause_timer_proc(kplat::Window window, uint32_t message, uintptr_t id, uint32_t time_ms);
// Ends the pause timer of a converter that is paused (before an abort or a
// reset takes its window away).
void stop_pause_timer(ConverterObj* converter);

// Device volume 0..100 (values outside are clamped); nothing without a
// running preview or a renderer.
int32_t set_render_volume(int32_t volume);
int32_t clamp_render_volume(int32_t volume);

// The preview's abort: stops the clock and the pause timer, then resets the
// converter. Nothing when it is stopped.
int32_t abort_preview(ConverterObj* converter);

}  // namespace kestrova
