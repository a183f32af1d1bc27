// Internals shared by the audio output core and its backends. The core owns
// the queue of each open device; a backend's stream plays from it and calls
// complete_front_locked() when the oldest buffer has been played.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "wave_out.h"

namespace kplat::detail {

class WaveStream;

struct WaveDevice {
  std::mutex lock;                 // guards everything below
  std::condition_variable wake;    // queue or state changed
  std::deque<WaveHeader*> queue;   // in write order
  bool paused = false;
  uint32_t volume = 0xFFFFFFFFu;
  WaveFormat format;
  WaveOut handle = 0;
  Window callback = kNoWindow;
  uintptr_t instance = 0;
  uint32_t flags = 0;
  std::unique_ptr<WaveStream> stream;

  // Marks the oldest buffer done, removes it and posts its completion.
  void complete_front_locked();
  int frame_bytes() const { return format.block_align; }
};

// One open device of a backend. Calls marked "locked" run with the device's
// lock held.
class WaveStream {
 public:
  virtual ~WaveStream() = default;
  // A write is about to queue `header`; a non-zero result refuses it.
  virtual uint32_t accept_locked(WaveHeader*) { return kWaveOk; }
  virtual void queued_locked() {}
  virtual void pause_locked() {}
  virtual void restart_locked() {}
  // Drops whatever the backend holds; the core then returns every buffer.
  virtual void reset_locked() {}
  // Stops the backend for good; called without the lock, queue empty.
  virtual void close() {}
};

class WaveDriver {
 public:
  virtual ~WaveDriver() = default;
  virtual uint32_t device_count() = 0;
  // Opens device `id` (< device_count, or kWaveMapper) for `device`, whose
  // format is already set; the stream may keep a reference to `device`.
  virtual uint32_t open(uint32_t id, const std::shared_ptr<WaveDevice>& device,
                        std::unique_ptr<WaveStream>* stream) = 0;
};

WaveDriver* alsa_driver();
void set_alsa_pcm_name(const std::string& name);
// The test device replaces the default backend while it is installed.
void set_test_wave_driver(WaveDriver* driver);

// Software volume: scales interleaved 8- or 16-bit samples in place.
void apply_wave_volume(uint8_t* data, size_t bytes, const WaveFormat& format, uint32_t volume);

}  // namespace kplat::detail
