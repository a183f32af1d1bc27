// The preview's sound output and clock. PCM goes to a waveOut device in
// buffers of one tick; each buffer the device hands back runs the next
// playback tick. Without a device (or after a refused write) a 10 ms timer
// runs a tick for every 100 ms of the layer clock and retries the device
// before each one. The renderer's message-only window belongs to the thread
// that set up the preview: it gets the device's completions and the timer,
// and both reach the renderer through the global converter under its
// `state_lock`. The controls (seek, pause, volume, the reset) may come from
// any thread: they too hold `state_lock`, or run once the preview is stopped.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/wave_out.h"
#include "ui/window.h"

namespace kestrova {

constexpr int32_t RENDER_AUDIO_CHUNK = 8820;  // 100 ms of 22050 Hz stereo 16-bit PCM
constexpr int32_t AUDIO_ERR_DEVICE = 1101;
constexpr uintptr_t AUDIO_TIMER_ID = 1;
constexpr uint32_t AUDIO_TIMER_PERIOD_MS = 10;
constexpr int32_t AUDIO_CLOCK_STEP_MS = 100;
constexpr int32_t VOLUME_MAX = 100;

struct AudioRender {
  kplat::Window hwnd = kplat::kNoWindow;  // message-only window of class "Audio Render Class"
  kplat::WaveOut waveout = 0;             // the open device, or 0
  int32_t open_failure_logged = 0;        // the failed open has been logged for this preview
  int32_t device_lost = 0;                // the device failed while playing: no sound for this preview
  // Every buffer this renderer queued and has not freed: on the device, or
  // returned with its completion not yet handled. The renderer frees them
  // itself, so a completion that never reaches its handler (the window's
  // thread is busy elsewhere, or the window is gone) loses nothing.
  std::vector<kplat::WaveHeader*> buffers;
};

// Logged once when the device fails while playing (hosts look for it).
constexpr const char* AUDIO_DEVICE_LOST_LOG = "Sound device lost";

// The renderer of the running preview (one preview at a time), or null.
extern AudioRender* global_audio_render;

// Process-wide renderer state (one preview at a time). A set-up calls
// reset_audio_clock before it opens its renderer.
void reset_audio_clock();

// Opens the device (trying every device, then the mapper). A channel count
// of 0 retries with the format of the last open. 0 or AUDIO_ERR_DEVICE.
int32_t open_audio_device(int32_t bits_per_sample, int32_t channels, AudioRender* render, int32_t sample_rate);
// Queues one tick of PCM; without a device (or when the device refuses it)
// arms the timer clock instead. A device that reports itself gone is closed
// and not tried again for this preview.
void write_audio_chunk(AudioRender* render, const uint8_t* pcm, uintptr_t tick);
// Queues one tick of silence (with a device only).
void prime_audio(AudioRender* render);
// Buffers queued on the device and not yet heard to their end.
int32_t queued_audio(const AudioRender* render);
// Returns and frees every queued buffer; their completions run no tick,
// whichever thread handles them and whenever.
void reset_audio(AudioRender* render);
// Stops the clock: the device is paused, or the timer clock runs no tick.
void pause_audio(AudioRender* render);
// Starts a paused clock again.
void restart_audio(AudioRender* render);
// Device volume for 0..100 (both channels); nothing without a device.
void set_audio_volume(AudioRender* render, int32_t volume);
// Closes the renderer (device, timer, window), clears global_audio_render
// when it is this renderer, and frees it with every buffer it queued. Called
// on any thread once no tick can run (the converter is stopped).
void close_audio_render(AudioRender* render);

// Filled-in format of open_audio_device (tests check the layouts).
kplat::WaveFormat make_wave_format(int32_t bits_per_sample, int32_t channels, int32_t sample_rate);

kplat::LResult audio_window_proc(kplat::Window window, uint32_t message, kplat::WParam wparam,
                                 kplat::LParam lparam);
void audio_timer_proc(kplat::Window window, uint32_t message, uintptr_t id, uint32_t time_ms);

}  // namespace kestrova
