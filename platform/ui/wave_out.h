// Audio output: the caller queues buffers of PCM on an open device; each
// buffer comes back, in queue order, with a completion message (kMsgWaveOutDone,
// wParam the device, lParam the WaveHeader) posted to the callback window once
// it has been played. Backend: ALSA's default device when it opens; a test
// device when a test installs one (test_hooks.h); otherwise there is no device.
#pragma once

#include <cstdint>

#include "window.h"

namespace kplat {

using WaveOut = uint32_t;  // 0: none

// Result codes.
constexpr uint32_t kWaveOk = 0;
constexpr uint32_t kWaveErrError = 1;
constexpr uint32_t kWaveErrBadDeviceId = 2;
constexpr uint32_t kWaveErrAllocated = 4;
constexpr uint32_t kWaveErrInvalidHandle = 5;
constexpr uint32_t kWaveErrNoDriver = 6;
constexpr uint32_t kWaveErrNoMemory = 7;
constexpr uint32_t kWaveErrInvalidParam = 11;
constexpr uint32_t kWaveErrBadFormat = 32;
constexpr uint32_t kWaveErrStillPlaying = 33;
constexpr uint32_t kWaveErrUnprepared = 34;

constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;  // any device
constexpr uint32_t kWaveCallbackNull = 0x00000;
constexpr uint32_t kWaveCallbackWindow = 0x10000;

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// The PCM format; the extensible fields count only for kWaveFormatExtensible
// (extra_size 22).
struct WaveFormat {
  uint16_t format_tag = kWaveFormatPcm;
  uint16_t channels = 0;
  uint32_t samples_per_second = 0;
  uint32_t average_bytes_per_second = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  uint16_t extra_size = 0;
  uint16_t valid_bits_per_sample = 0;
  uint32_t channel_mask = 0;
  uint8_t sub_format[16] = {};
};

// Header flags.
constexpr uint32_t kWaveHeaderDone = 0x01;
constexpr uint32_t kWaveHeaderPrepared = 0x02;
constexpr uint32_t kWaveHeaderInQueue = 0x10;

struct WaveHeader {
  char* data = nullptr;
  uint32_t buffer_length = 0;
  uint32_t bytes_recorded = 0;
  uintptr_t user = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;
  WaveHeader* next = nullptr;
  uintptr_t reserved = 0;
};

KPLAT_API uint32_t wave_out_device_count();
// Opens device `device_id` (0 .. count - 1, or kWaveMapper). With
// kWaveCallbackWindow, `callback` is the window that gets kMsgWaveOutOpen,
// kMsgWaveOutDone and kMsgWaveOutClose. Only 8- and 16-bit integer PCM.
KPLAT_API uint32_t wave_out_open(WaveOut* device, uint32_t device_id, const WaveFormat& format,
                                 Window callback, uintptr_t instance, uint32_t flags);
// Fails with kWaveErrStillPlaying while buffers are queued.
KPLAT_API uint32_t wave_out_close(WaveOut device);
KPLAT_API uint32_t wave_out_prepare(WaveOut device, WaveHeader* header);
// Fails with kWaveErrStillPlaying while the buffer is queued.
KPLAT_API uint32_t wave_out_unprepare(WaveOut device, WaveHeader* header);
// Queues a prepared buffer; the device keeps the pointer until it returns it.
// A device that failed while playing (an I/O error, or it went away) has
// returned every buffer and refuses writes with kWaveErrNoDriver; it can
// only be closed.
KPLAT_API uint32_t wave_out_write(WaveOut device, WaveHeader* header);
KPLAT_API uint32_t wave_out_pause(WaveOut device);
KPLAT_API uint32_t wave_out_restart(WaveOut device);
// Stops playback and returns every queued buffer: each is marked done and
// its completion message is posted before this returns. Clears a pause.
KPLAT_API uint32_t wave_out_reset(WaveOut device);
// Left channel volume in the low 16 bits, right in the high 16 bits.
KPLAT_API uint32_t wave_out_set_volume(WaveOut device, uint32_t volume);
KPLAT_API uint32_t wave_out_volume(WaveOut device, uint32_t* volume);
// Text for a result code, UTF-8, cut to fit `capacity` bytes with its NUL.
KPLAT_API uint32_t wave_out_error_text(uint32_t code, char* text, uint32_t capacity);

}  // namespace kplat
