// Audio output core: handles, buffer bookkeeping and completion messages.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "wave_device.h"

namespace kplat {
namespace detail {

namespace {
// Keeps open devices in a table keyed by handle and turns the public calls into queue changes and
// backend calls. A call on an open device finds it under the table lock, gets a shared pointer
// that keeps it alive even if another thread closes it, and then works under the device's own
// lock. Written headers join the back of the queue and leave from the front when the backend or a
// reset completes them. The driver is chosen at open, so a stream stays with the backend that made
// it.
std::atomic<WaveDriver*> g_test_driver{nullptr};

struct DeviceTable {
  std::mutex lock;
  std::unordered_map<WaveOut, std::shared_ptr<WaveDevice>> devices;
  // Starts at 1 because handle 0 means none.
  WaveOut next = 1;
};

// Allocated once and never destroyed, so a call made during static destruction still finds a valid
// table.
DeviceTable& table() {
  static DeviceTable* t = new DeviceTable;
  return *t;
}

WaveDriver* driver() {
  WaveDriver* test = g_test_driver.load();
  return test ? test : alsa_driver();
}

std::shared_ptr<WaveDevice> find(WaveOut handle) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.devices.find(handle);
  return it == t.devices.end() ? nullptr : it->second;
}

// Reads only fields that are fixed once the device is in the table, so open and close can call it
// without the device lock.
void notify(const WaveDevice& device, uint32_t message, LParam lparam) {
  if ((device.flags & kWaveCallbackWindow) && device.callback != kNoWindow)
    post_message(device.callback, message, device.handle, lparam);
}

bool format_supported(const WaveFormat& f) {
  if (f.format_tag != kWaveFormatPcm && f.format_tag != kWaveFormatExtensible) return false;
  if (f.channels < 1 || f.channels > 8 || f.samples_per_second == 0) return false;
  if (f.bits_per_sample != 8 && f.bits_per_sample != 16) return false;
  // Stereo 16-bit needs 2 * 16 / 8 = 4. A format that passes has a frame of at least one byte, so
  // backends can divide by it.
  return f.block_align == f.channels * f.bits_per_sample / 8;
}
}  // namespace

void set_test_wave_driver(WaveDriver* test) { g_test_driver = test; }

// The prepared flag survives, so the caller can write the same buffer again without another
// prepare. On an empty queue nothing is posted.
void WaveDevice::complete_front_locked() {
  if (queue.empty()) return;
  WaveHeader* header = queue.front();
  queue.pop_front();
  header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
  notify(*this, kMsgWaveOutDone, reinterpret_cast<LParam>(header));
}

void apply_wave_volume(uint8_t* data, size_t bytes, const WaveFormat& format, uint32_t volume) {
  // Both halves at 0xFFFF mean full volume, which leaves the samples untouched.
  if (volume == 0xFFFFFFFFu) return;
  uint32_t left = volume & 0xFFFF, right = volume >> 16;
  int channels = format.channels;
  if (format.bits_per_sample == 16) {
    size_t count = bytes / 2;
    for (size_t i = 0; i < count; ++i) {
      // Only stereo has a right channel here: odd samples take the high half. With any other
      // channel count the low half scales every sample.
      uint32_t v = (channels == 2 && (i & 1)) ? right : left;
      int16_t s;
      // Copied through memcpy because the byte buffer need not be aligned for 16-bit access.
      std::memcpy(&s, data + i * 2, 2);
      // The product fits in 32 bits even at the extreme: -32768 * 65535 is -2147450880. At volume
      // 0x8000 a sample of 1000 becomes 500.
      s = static_cast<int16_t>(static_cast<int32_t>(s) * static_cast<int32_t>(v) / 0xFFFF);
      std::memcpy(data + i * 2, &s, 2);
    }
  } else {
    for (size_t i = 0; i < bytes; ++i) {
      uint32_t v = (channels == 2 && (i & 1)) ? right : left;
      // 8-bit samples are unsigned with silence at 128, so the scaling works on the distance from
      // there: 228 at volume 0x8000 gives 100 -> 50, stored as 178.
      int s = (static_cast<int>(data[i]) - 128) * static_cast<int>(v) / 0xFFFF;
      data[i] = static_cast<uint8_t>(s + 128);
    }
  }
}

}  // namespace detail

using detail::WaveDevice;

uint32_t wave_out_device_count() { return detail::driver()->device_count(); }

uint32_t wave_out_open(WaveOut* handle, uint32_t device_id, const WaveFormat& format, Window callback,
                       uintptr_t instance, uint32_t flags) {
  if (!handle) return kWaveErrInvalidParam;
  *handle = 0;
  if (!detail::format_supported(format)) return kWaveErrBadFormat;
  if ((flags & kWaveCallbackWindow) && !is_window(callback)) return kWaveErrInvalidParam;
  detail::WaveDriver* drv = detail::driver();
  uint32_t count = drv->device_count();
  // kWaveMapper is the largest 32-bit value and would fail the range check, so it is tested apart
  // and needs only one device to exist.
  if (device_id != kWaveMapper && device_id >= count) return kWaveErrBadDeviceId;
  if (device_id == kWaveMapper && count == 0) return kWaveErrNoDriver;
  auto device = std::make_shared<WaveDevice>();
  device->format = format;
  device->callback = callback;
  device->instance = instance;
  device->flags = flags;
  std::unique_ptr<detail::WaveStream> stream;
  // On failure the handle stays 0 and the device, not yet in the table, is freed on return.
  if (uint32_t error = drv->open(device_id, device, &stream)) return error;
  {
    // Handle and stream are set before the device enters the table, so no lookup can return one
    // without a stream. A backend thread may already be running, but it finds an empty queue and
    // waits.
    auto& t = detail::table();
    std::lock_guard guard(t.lock);
    device->handle = t.next++;
    device->stream = std::move(stream);
    t.devices.emplace(device->handle, device);
  }
  *handle = device->handle;
  detail::notify(*device, kMsgWaveOutOpen, 0);
  return kWaveOk;
}

uint32_t wave_out_close(WaveOut handle) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  {
    std::lock_guard guard(device->lock);
    if (!device->queue.empty()) return kWaveErrStillPlaying;
  }
  {
    auto& t = detail::table();
    std::lock_guard guard(t.lock);
    // Of two threads closing the same handle only one erases it, so the stream is closed and the
    // close message posted once.
    if (!t.devices.erase(handle)) return kWaveErrInvalidHandle;  // closed meanwhile
  }
  // Runs without the device lock: the ALSA stream takes that lock itself and then joins its
  // thread, which needs the lock to finish.
  device->stream->close();
  detail::notify(*device, kMsgWaveOutClose, 0);
  return kWaveOk;
}

uint32_t wave_out_prepare(WaveOut handle, WaveHeader* header) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  if (!header || !header->data) return kWaveErrInvalidParam;
  std::lock_guard guard(device->lock);
  if (header->flags & kWaveHeaderInQueue) return kWaveErrStillPlaying;
  // Preparing twice is harmless; only the flag is set, and the device keeps no record of the
  // header.
  header->flags |= kWaveHeaderPrepared;
  return kWaveOk;
}

uint32_t wave_out_unprepare(WaveOut handle, WaveHeader* header) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  if (!header) return kWaveErrInvalidParam;
  std::lock_guard guard(device->lock);
  if (header->flags & kWaveHeaderInQueue) return kWaveErrStillPlaying;
  header->flags &= ~kWaveHeaderPrepared;
  return kWaveOk;
}

uint32_t wave_out_write(WaveOut handle, WaveHeader* header) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  if (!header || !header->data) return kWaveErrInvalidParam;
  std::lock_guard guard(device->lock);
  if (!(header->flags & kWaveHeaderPrepared)) return kWaveErrUnprepared;
  if (header->flags & kWaveHeaderInQueue) return kWaveErrStillPlaying;
  // Asked before the header changes, so a refused buffer stays prepared, unqueued and with its
  // flags as they were.
  if (uint32_t error = device->stream->accept_locked(header)) return error;
  // Done is cleared for a reused buffer, so the flag tells of this write and not the one before.
  header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
  device->queue.push_back(header);
  device->stream->queued_locked();
  device->wake.notify_all();
  return kWaveOk;
}

uint32_t wave_out_pause(WaveOut handle) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  std::lock_guard guard(device->lock);
  // The backend hears only of a real change, so a second pause does nothing more and one restart
  // undoes both.
  if (!device->paused) {
    device->paused = true;
    device->stream->pause_locked();
  }
  device->wake.notify_all();
  return kWaveOk;
}

uint32_t wave_out_restart(WaveOut handle) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  std::lock_guard guard(device->lock);
  if (device->paused) {
    device->paused = false;
    device->stream->restart_locked();
  }
  device->wake.notify_all();
  return kWaveOk;
}

uint32_t wave_out_reset(WaveOut handle) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  std::lock_guard guard(device->lock);
  // The backend lets go of its data first; only then may the buffers go back to the caller, who
  // can reuse them at once.
  device->stream->reset_locked();
  while (!device->queue.empty()) device->complete_front_locked();
  device->paused = false;
  device->wake.notify_all();
  return kWaveOk;
}

uint32_t wave_out_set_volume(WaveOut handle, uint32_t volume) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  std::lock_guard guard(device->lock);
  // Applies to samples the backend has yet to scale; what ALSA already holds keeps the old volume.
  device->volume = volume;
  return kWaveOk;
}

uint32_t wave_out_volume(WaveOut handle, uint32_t* volume) {
  auto device = detail::find(handle);
  if (!device) return kWaveErrInvalidHandle;
  if (!volume) return kWaveErrInvalidParam;
  std::lock_guard guard(device->lock);
  *volume = device->volume;
  return kWaveOk;
}

uint32_t wave_out_error_text(uint32_t code, char* text, uint32_t capacity) {
  if (!text || capacity == 0) return kWaveErrInvalidParam;
  const char* message;
  switch (code) {
    case kWaveOk: message = "The command completed successfully."; break;
    case kWaveErrError: message = "Unspecified error."; break;
    case kWaveErrBadDeviceId: message = "The device identifier is out of range."; break;
    case kWaveErrAllocated: message = "The device is already in use."; break;
    case kWaveErrInvalidHandle: message = "The device handle is invalid."; break;
    case kWaveErrNoDriver: message = "No audio output device is installed."; break;
    case kWaveErrNoMemory: message = "Out of memory."; break;
    case kWaveErrInvalidParam: message = "An invalid parameter was passed."; break;
    case kWaveErrBadFormat: message = "The sample format is not supported."; break;
    case kWaveErrStillPlaying: message = "Buffers are still queued on the device."; break;
    case kWaveErrUnprepared: message = "The buffer has not been prepared."; break;
    // An unknown code gives an empty string as well as an error, so the text can be read either
    // way.
    default: text[0] = '\0'; return kWaveErrInvalidParam;
  }
  // Capacity is at least 1 here, so the subtraction cannot wrap. With capacity 5, "Out of memory."
  // is cut to its first 4 bytes plus the NUL.
  size_t length = std::min<size_t>(std::strlen(message), capacity - 1);
  std::memcpy(text, message, length);
  text[length] = '\0';
  return kWaveOk;
}

}  // namespace kplat
