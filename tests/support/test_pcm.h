// A sound device for tests: an ALSA PCM (a plugin library ALSA loads) that
// plays 16-bit interleaved PCM in real time, keeps every frame it played
// with the moment it was heard, and can be told to fail or to lack a
// hardware pause. The test program links the plugin library itself, so the
// device ALSA opens and these calls share one state.
//
// TestPcm installs it: a temporary ALSA configuration (ALSA_CONFIG_PATH, the
// system's configuration plus the device) and the platform layer's PCM name;
// the destructor puts both back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_pcm {

struct Script {
  // From this many frames heard on, every call of the open device fails
  // with -error and new opens fail with -ENODEV; -1: never.
  int64_t fail_after_frames = -1;
  int error = 5;  // EIO
  bool can_pause = true;
};

// A stretch of frames heard without a break (started, resumed, or after an
// under-run): heard frame `first` was heard at `start_ns` (CLOCK_MONOTONIC),
// each next one 1 / rate s later.
struct Run {
  int64_t first = 0;
  int64_t start_ns = 0;
};

struct Record {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> heard;  // interleaved samples, in the order heard
  std::vector<Run> runs;
  int opens = 0;
  int refused_opens = 0;  // after the device failed
  int underruns = 0;
  int pauses = 0;  // hardware pauses
  int drops = 0;   // stops with frames written and not yet heard
  int64_t dropped_frames = 0;
  bool failed = false;
  int64_t failed_ns = 0;  // when the device began to fail
  bool open = false;      // a PCM of this device is open
  int64_t closed_ns = 0;  // when the last one was closed

  int64_t frames() const { return channels ? static_cast<int64_t>(heard.size()) / channels : 0; }
  // CLOCK_MONOTONIC time at which heard frame `frame` was heard.
  int64_t heard_ns(int64_t frame) const;
};

// Replaces the script and clears the record.
void set_script(const Script& script);
// Writes an ALSA configuration with the device, named "kestrova_test", or
// also "default" when `as_default`, and `script` in it (for other
// programs); returns its path, for ALSA_CONFIG_PATH.
std::string write_config(const std::string& folder, const Script& script, bool as_default);
Record record();
int64_t monotonic_ns();

class TestPcm {
 public:
  // `folder`: a private folder for the configuration file.
  explicit TestPcm(const std::string& folder, const Script& script = {});
  ~TestPcm();
  TestPcm(const TestPcm&) = delete;
  TestPcm& operator=(const TestPcm&) = delete;

 private:
  std::string old_config_;
  bool had_config_ = false;
};

}  // namespace test_pcm
