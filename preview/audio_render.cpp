#include "audio_render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "converter.h"
#include "log.h"
#include "render.h"

namespace kestrova {

AudioRender* global_audio_render = nullptr;

namespace {

constexpr const char* kAudioClassName = "Audio Render Class";

// The format of the last open; a preview set-up starts without one.
std::unique_ptr<kplat::WaveFormat> wave_format;
std::atomic<int32_t> clock_restart{1};  // the next write that arms the timer restarts the 100 ms grid
std::atomic<int32_t> clock_paused{0};   // the timer runs no tick
std::atomic<uint32_t> clock_last_ms{0};  // layer-clock time of the last tick the timer scheduled
bool audio_class_registered = false;

// 16-byte PCM sub-format GUID of the extensible format.
constexpr uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A queued buffer: the header followed by one tick of PCM, one allocation.
kplat::WaveHeader* new_buffer(const uint8_t* pcm, uintptr_t tick) {
  void* memory = std::malloc(sizeof(kplat::WaveHeader) + RENDER_AUDIO_CHUNK);
  if (!memory) return nullptr;
  auto* header = new (memory) kplat::WaveHeader{};
  header->data = static_cast<char*>(memory) + sizeof(kplat::WaveHeader);
  header->buffer_length = RENDER_AUDIO_CHUNK;
  header->user = tick;
  if (pcm)
    std::memcpy(header->data, pcm, RENDER_AUDIO_CHUNK);
  else
    std::memset(header->data, 0, RENDER_AUDIO_CHUNK);
  return header;
}

void free_buffer(kplat::WaveHeader* header) { std::free(header); }

// Prepares and queues a buffer; a refused buffer is unprepared and freed.
uint32_t queue_buffer(AudioRender& render, kplat::WaveHeader* header) {
  if (!header) return kplat::kWaveErrNoMemory;
  try {
    render.buffers.push_back(header);
  } catch (const std::bad_alloc&) {
    free_buffer(header);
    return kplat::kWaveErrNoMemory;
  }
  kplat::wave_out_prepare(render.waveout, header);
  const uint32_t result = kplat::wave_out_write(render.waveout, header);
  if (result == kplat::kWaveOk) return result;
  render.buffers.pop_back();
  kplat::wave_out_unprepare(render.waveout, header);
  free_buffer(header);
  return result;
}

// Frees every buffer of the renderer that the device no longer holds.
void free_returned_buffers(AudioRender& render) {
  std::erase_if(render.buffers, [&render](kplat::WaveHeader* header) {
    if (kplat::wave_out_unprepare(render.waveout, header) == kplat::kWaveErrStillPlaying) return false;
    free_buffer(header);
    return true;
  });
}

// Returns every queued buffer and frees it on the calling thread. The
// completions the device posts for them stay in the window's queue, on
// whichever thread owns it, and find no buffer there (buffer_returned).
void drain_device(AudioRender& render) {
  if (kplat::wave_out_reset(render.waveout) != kplat::kWaveOk) clock_paused = 0;
  free_returned_buffers(render);
}

// The device handed a buffer back (on the window's thread). Only a buffer
// the renderer still holds and the device no longer does counts: the
// completion of a buffer that a reset freed runs no tick, also when a new
// buffer was given the same address and is still queued. The renderer is
// reached through the global converter under `state_lock`, so a seek or a
// reset on another thread never meets this half-way.
void buffer_returned(kplat::WaveOut device, kplat::WaveHeader* header) {
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  if (!global) return;
  ConverterObj& c = *global;
  auto state = lock_if_ready(c, c.state_lock);
  // A stopped preview's renderer is its reset's to free, with its buffers.
  if (c.stopped.load() || !c.audio_render) return;
  AudioRender& render = *c.audio_render;
  if (device == 0 || render.waveout != device) return;
  const auto held = std::find(render.buffers.begin(), render.buffers.end(), header);
  if (held == render.buffers.end()) return;
  if (kplat::wave_out_unprepare(device, header) == kplat::kWaveErrStillPlaying) return;
  render.buffers.erase(held);
  free_buffer(header);
  render_tick(&c);
}

// The device failed while playing (it returned its buffers and refuses
// writes): one line for the log, then the timer clock alone.
void lose_device(AudioRender& render) {
  log_write(3, "%s while playing; the preview goes on without sound\n", AUDIO_DEVICE_LOST_LOG);
  render.device_lost = 1;
  drain_device(render);
  kplat::wave_out_close(render.waveout);
  render.waveout = 0;
}

}  // namespace

void reset_audio_clock() {
  clock_restart = 1;
  clock_paused = 0;
  wave_format.reset();
}

kplat::WaveFormat make_wave_format(int32_t bits_per_sample, int32_t channels, int32_t sample_rate) {
  kplat::WaveFormat format;
  format.format_tag = kplat::kWaveFormatPcm;
  format.channels = static_cast<uint16_t>(channels);
  format.samples_per_second = static_cast<uint32_t>(sample_rate);
  format.bits_per_sample = static_cast<uint16_t>(bits_per_sample);
  format.block_align = static_cast<uint16_t>(bits_per_sample / 8 * channels);
  format.average_bytes_per_second = format.samples_per_second * format.block_align;
  if (channels >= 3 && channels <= 6) {
    static constexpr uint32_t kMasks[4] = {0x0B, 0x0F, 0x10F, 0x3F};
    format.format_tag = kplat::kWaveFormatExtensible;
    format.extra_size = 22;
    format.valid_bits_per_sample = static_cast<uint16_t>(bits_per_sample);
    format.channel_mask = kMasks[channels - 3];
    std::memcpy(format.sub_format, kSubtypePcm, sizeof kSubtypePcm);
  }
  return format;
}

int32_t open_audio_device(int32_t bits_per_sample, int32_t channels, AudioRender* render, int32_t sample_rate) {
  if (!render) return AUDIO_ERR_DEVICE;
  if (channels != 0 || !wave_format) {
    wave_format = std::make_unique<kplat::WaveFormat>(make_wave_format(bits_per_sample, channels, sample_rate));
    if (render->hwnd == kplat::kNoWindow) {
      if (!audio_class_registered)
        audio_class_registered = kplat::register_window_class({kAudioClassName, 0, audio_window_proc});
      kplat::WindowCreate create;
      create.class_name = kAudioClassName;
      create.style = kplat::kStyleChild;
      create.parent = kplat::kMessageOnlyParent;
      render->hwnd = kplat::create_window(create);
      kplat::set_window_value(render->hwnd, reinterpret_cast<intptr_t>(render));
    }
  }
  uint32_t result = kplat::kWaveErrBadDeviceId;
  const uint32_t count = kplat::wave_out_device_count();
  for (uint32_t id = 0; id <= count; ++id) {
    const uint32_t device_id = id < count ? id : kplat::kWaveMapper;
    result = kplat::wave_out_open(&render->waveout, device_id, *wave_format, render->hwnd,
                                  reinterpret_cast<uintptr_t>(render), kplat::kWaveCallbackWindow);
    if (result == kplat::kWaveOk) return 0;
  }
  render->waveout = 0;
  // The timer retries every 100 ms; one line per preview says it all.
  if (!render->open_failure_logged) {
    render->open_failure_logged = 1;
    char text[100] = {};
    kplat::wave_out_error_text(result, text, sizeof text);
    log_write(3, "Faild(%d) to waveOutOpen: %s\n", static_cast<int>(result), text);
  }
  return AUDIO_ERR_DEVICE;
}

void write_audio_chunk(AudioRender* render, const uint8_t* pcm, uintptr_t tick) {
  if (!render) return;
  if (render->waveout) {
    const uint32_t result = queue_buffer(*render, new_buffer(pcm, tick));
    if (result == kplat::kWaveOk) return;
    if (result == kplat::kWaveErrNoDriver) lose_device(*render);
  }
  if (clock_restart.exchange(0) == 1) clock_last_ms = kplat::clock_ms();
  kplat::set_timer(render->hwnd, AUDIO_TIMER_ID, AUDIO_TIMER_PERIOD_MS, audio_timer_proc);
}

void prime_audio(AudioRender* render) {
  if (render && render->waveout) queue_buffer(*render, new_buffer(nullptr, 0));
}

int32_t queued_audio(const AudioRender* render) {
  return render && render->waveout ? static_cast<int32_t>(render->buffers.size()) : 0;
}

void reset_audio(AudioRender* render) {
  if (!render) return;
  if (render->waveout)
    drain_device(*render);
  else
    clock_paused = 0;
}

void pause_audio(AudioRender* render) {
  if (render && render->waveout && kplat::wave_out_pause(render->waveout) == kplat::kWaveOk) return;
  clock_paused = 1;
  clock_restart = 1;
}

void restart_audio(AudioRender* render) {
  if (render && render->waveout && kplat::wave_out_restart(render->waveout) == kplat::kWaveOk) return;
  clock_paused = 0;
}

void set_audio_volume(AudioRender* render, int32_t volume) {
  if (!render || !render->waveout) return;
  const uint32_t u = static_cast<uint32_t>(volume) * 0xFFFFu / VOLUME_MAX;
  kplat::wave_out_set_volume(render->waveout, (u << 16) | u);
}

void close_audio_render(AudioRender* render) {
  if (!render) return;
  if (render->waveout) {
    drain_device(*render);
    if (kplat::wave_out_close(render->waveout) == kplat::kWaveOk) render->waveout = 0;
  }
  // Once the device is closed it holds none of them.
  if (render->waveout == 0) {
    for (kplat::WaveHeader* header : render->buffers) free_buffer(header);
    render->buffers.clear();
  }
  if (render->hwnd != kplat::kNoWindow) {
    kplat::kill_timer(render->hwnd, AUDIO_TIMER_ID);
    kplat::destroy_window(render->hwnd);
  }
  wave_format.reset();
  if (global_audio_render == render) global_audio_render = nullptr;
  delete render;
}

kplat::LResult audio_window_proc(kplat::Window window, uint32_t message, kplat::WParam wparam,
                                 kplat::LParam lparam) {
  switch (message) {
    case kplat::kMsgWaveOutDone:
      buffer_returned(static_cast<kplat::WaveOut>(wparam), reinterpret_cast<kplat::WaveHeader*>(lparam));
      return 0;
    case kplat::kMsgWaveOutOpen:
    case kplat::kMsgWaveOutClose:
      return 0;
    default:
      return kplat::default_window_proc(window, message, wparam, lparam);
  }
}

void audio_timer_proc(kplat::Window window, uint32_t, uintptr_t, uint32_t) {
  const uint32_t now = kplat::clock_ms();
  if (clock_paused.load()) return;
  if (static_cast<int32_t>(now - clock_last_ms.load()) < AUDIO_CLOCK_STEP_MS) return;
  clock_last_ms += AUDIO_CLOCK_STEP_MS;  // a late clock catches up, one tick per period
  kplat::kill_timer(window, AUDIO_TIMER_ID);
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  if (!global) return;
  ConverterObj& c = *global;
  // The device is retried under the lock a seek or a control on another
  // thread holds while it uses the device.
  auto state = lock_if_ready(c, c.state_lock);
  AudioRender* render = c.audio_render;
  if (c.stopped.load() || !render || render->hwnd != window) return;
  // A device that refused a write stays open; only a missing one is
  // retried, and not one that failed while playing.
  if (!render->waveout && !render->device_lost && open_audio_device(0, 0, render, 0) == 0) {
    clock_restart = 1;
    prime_audio(render);
  }
  render_tick(&c);
}

}  // namespace kestrova
