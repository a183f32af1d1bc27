// A scriptable audio backend for tests: a chosen number of devices, open and
// write failures on request, buffers that complete only when told, and a
// record of every byte written.
#include <algorithm>
#include <vector>

#include "test_hooks.h"
#include "wave_device.h"

namespace kplat {
namespace detail {

namespace {

// Lets a test play the part of the sound hardware. Opens and writes come through the ordinary core
// and are logged in one shared script, or refused while a failure countdown lasts; queued buffers
// then wait until the test completes them. Locks are taken device first, script second, because a
// write reaches the stream with its device locked. Functions that walk the devices therefore copy
// the list and release the script lock before locking a device.
class TestDriver;

struct TestScript {
  std::mutex lock;
  int device_count = 0;
  int fail_opens = 0;
  uint32_t open_error = kWaveOk;
  int fail_writes = 0;
  uint32_t write_error = kWaveOk;
  TestAudioState state;
  // Weak, so the list does not keep a closed device alive.
  std::vector<std::weak_ptr<WaveDevice>> open;
};

TestScript& script() {
  static TestScript* s = new TestScript;
  return *s;
}

class TestStream final : public WaveStream {
 public:
  explicit TestStream(WaveDevice* device) : device_(device) {}
  uint32_t accept_locked(WaveHeader* header) override {
    auto& s = script();
    std::lock_guard guard(s.lock);
    // A refused write uses up one failure and leaves no trace in the record.
    if (s.fail_writes > 0) {
      --s.fail_writes;
      return s.write_error;
    }
    s.state.writes++;
    // Recorded on acceptance, before any completion and without volume scaling, so bytes of a
    // buffer later returned by a reset are included.
    s.state.played.insert(s.state.played.end(), header->data, header->data + header->buffer_length);
    return kWaveOk;
  }
  void close() override {
    auto& s = script();
    std::lock_guard guard(s.lock);
    // Also sweeps out entries whose device is already gone.
    std::erase_if(s.open, [this](const std::weak_ptr<WaveDevice>& d) {
      auto device = d.lock();
      return !device || device.get() == device_;
    });
  }

 private:
  WaveDevice* device_;
};

class TestDriver final : public WaveDriver {
 public:
  uint32_t device_count() override {
    auto& s = script();
    std::lock_guard guard(s.lock);
    return static_cast<uint32_t>(s.device_count);
  }
  uint32_t open(uint32_t, const std::shared_ptr<WaveDevice>& device,
                std::unique_ptr<WaveStream>* stream) override {
    auto& s = script();
    std::lock_guard guard(s.lock);
    if (s.fail_opens > 0) {
      --s.fail_opens;
      return s.open_error;
    }
    s.state.opens++;
    s.state.format = device->format;
    s.open.push_back(device);
    *stream = std::make_unique<TestStream>(device.get());
    return kWaveOk;
  }
};

TestDriver g_driver;

// The shared pointers keep each device alive while the caller works on it without the script lock.
std::vector<std::shared_ptr<WaveDevice>> open_devices() {
  auto& s = script();
  std::lock_guard guard(s.lock);
  std::vector<std::shared_ptr<WaveDevice>> devices;
  for (auto& weak : s.open)
    if (auto device = weak.lock()) devices.push_back(device);
  return devices;
}

}  // namespace
}  // namespace detail

// Clears pending failures and the record, but leaves the list of open devices as it is.
void test_audio_install(int device_count) {
  auto& s = detail::script();
  {
    std::lock_guard guard(s.lock);
    s.device_count = device_count;
    s.fail_opens = 0;
    s.fail_writes = 0;
    s.state = {};
  }
  detail::set_test_wave_driver(&detail::g_driver);
}

// Affects later opens only; a stream already open stays with the test backend.
void test_audio_remove() { detail::set_test_wave_driver(nullptr); }

void test_audio_alsa_pcm(const std::string& name) { detail::set_alsa_pcm_name(name); }

void test_audio_fail_opens(int count, uint32_t error) {
  auto& s = detail::script();
  std::lock_guard guard(s.lock);
  s.fail_opens = count;
  s.open_error = error;
}

void test_audio_fail_writes(int count, uint32_t error) {
  auto& s = detail::script();
  std::lock_guard guard(s.lock);
  s.fail_writes = count;
  s.write_error = error;
}

// The count is a total over all devices, in the order they were opened: 3 with two queues of 2
// completes two buffers, then one. Paused devices are passed over.
int test_audio_complete(int count) {
  int completed = 0;
  for (auto& device : detail::open_devices()) {
    std::lock_guard guard(device->lock);
    while (completed < count && !device->paused && !device->queue.empty()) {
      device->complete_front_locked();
      ++completed;
    }
  }
  return completed;
}

TestAudioState test_audio_state() {
  TestAudioState state;
  // Fetched before the script lock is taken below, since this call takes the same non-recursive
  // mutex.
  auto devices = detail::open_devices();
  {
    auto& s = detail::script();
    std::lock_guard guard(s.lock);
    state = s.state;
  }
  state.open_devices = static_cast<int>(devices.size());
  for (auto& device : devices) {
    std::lock_guard guard(device->lock);
    state.queued += static_cast<int>(device->queue.size());
    // Queued buffers add up over the devices, while pause and volume are those of the last one
    // opened.
    state.paused = device->paused;
    state.volume = device->volume;
  }
  return state;
}

}  // namespace kplat
