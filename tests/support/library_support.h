// Helpers of the tests that drive the library itself: items and output
// settings over generated media, a notify window, and the library's log.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <kestrova/kestrova.h>

#include "host_records.h"
#include "ui/window.h"

namespace kestrova_test {

// An item of a media file probed through the library: whole picture, unit
// volume, the default audio stream, from start_us to end_us.
SourceItem make_item(const std::string& path, int64_t start_us, int64_t end_us);

// Output settings: uncompressed BGRA pictures and 16-bit PCM in NUT at
// kOutputRate Hz stereo, so that what comes back is what the library wrote.
constexpr int kOutputRate = 44100;
CodecParameter make_params(const std::string& output_path, int32_t width, int32_t height, int32_t period_num = 1,
                           int32_t period_den = 25);

// Probes `input` through the library with a thumbnail at `thumbnail`: 0 when
// the thumbnail was written there, -1 when the probe refused it, -2 when the
// probe failed.
int32_t probe_thumbnail(const std::string& input, const std::string& thumbnail);

// A message-only window of the calling thread; messages of `message` that
// reached it are counted by count_messages (which pumps the queue).
kplat::Window make_notify_window();
int count_messages(kplat::Window window, uint32_t message);
// The wParams of the messages of `message` that reached it (pumping the queue).
std::vector<kplat::WParam> message_wparams(kplat::Window window, uint32_t message);

// The library's log (one file per test program): all of it, its size, and
// what it gained since it had `offset` bytes.
std::string log_text();
size_t log_size();
std::string log_since(size_t offset);

// A host thread that takes snapshots of the process-wide converter without
// pause from its construction to its destruction. Defined here: only the
// test programs that link the preview's exports use it.
class SnapshotPoller {
 public:
  SnapshotPoller()
      : thread_([this] {
          while (!stop_) {
            uint8_t* pixels = nullptr;
            int32_t width = 0, height = 0, stride = 0, reserved = 0;
            if (Kestrova_GetCurrentBitmap(&pixels, &width, &height, &stride, &reserved) == 0) ++taken_;
          }
        }) {}
  ~SnapshotPoller() {
    stop_ = true;
    thread_.join();
  }
  SnapshotPoller(const SnapshotPoller&) = delete;
  SnapshotPoller& operator=(const SnapshotPoller&) = delete;
  // Snapshots taken so far.
  int taken() const { return taken_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> taken_{0};
  std::thread thread_;
};

}  // namespace kestrova_test
