// ALSA backend: one device, ALSA's "default" PCM (tests may name another). Each open device gets a
// player thread that feeds the queue into ALSA without blocking and returns
// a buffer once ALSA reports its last frame played. All PCM calls run under
// the device's lock.
#include <alsa/asoundlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "wave_device.h"

namespace kplat::detail {

namespace {

constexpr unsigned kLatencyUs = 200000;
constexpr auto kPollPeriod = std::chrono::milliseconds(5);

void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(silent_alsa_errors); });
}

std::mutex g_name_lock;
std::string g_pcm_name = "default";

snd_pcm_t* open_pcm() {
  quiet_alsa();
  std::string name;
  {
    std::lock_guard guard(g_name_lock);
    name = g_pcm_name;
  }
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  return pcm;
}

class AlsaStream final : public WaveStream {
 public:
  AlsaStream(WaveDevice* device, snd_pcm_t* pcm) : device_(device), pcm_(pcm) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_current(pcm_, hw) == 0) can_pause_ = snd_pcm_hw_params_can_pause(hw);
    thread_ = std::thread([this] { run(); });
  }
  ~AlsaStream() override { close(); }

  void pause_locked() override {
    if (can_pause_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm_, 1) == 0)
      return;
    // Without a hardware pause, drop what ALSA holds and replay the unfinished
    // buffers from their start on restart.
    snd_pcm_drop(pcm_);
    rewind_locked();
  }
  void restart_locked() override {
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED) snd_pcm_pause(pcm_, 0);
  }
  void reset_locked() override {
    snd_pcm_drop(pcm_);
    rewind_locked();
  }
  void close() override {
    {
      std::lock_guard guard(device_->lock);
      if (stopping_) return;
      stopping_ = true;
      device_->wake.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    snd_pcm_close(pcm_);
  }

 private:
  // Forget ALSA's position: nothing written, the oldest buffer starts over.
  void rewind_locked() {
    snd_pcm_prepare(pcm_);
    written_frames_ = 0;
    written_count_ = 0;
    write_offset_ = 0;
    end_frames_.clear();
  }

  void run() {
    std::unique_lock lock(device_->lock);
    std::vector<uint8_t> scratch;
    const int frame = device_->frame_bytes();
    while (!stopping_) {
      if (device_->paused || device_->queue.empty()) {
        device_->wake.wait(lock);
        continue;
      }
      complete_played_locked();
      bool wrote = false;
      if (written_count_ < device_->queue.size()) {
        WaveHeader* header = device_->queue[written_count_];
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
          recover_locked(static_cast<int>(avail));
          continue;
        }
        size_t remaining = (header->buffer_length - write_offset_) / frame;
        size_t frames = std::min<size_t>(remaining, static_cast<size_t>(avail));
        if (frames > 0) {
          scratch.assign(header->data + write_offset_, header->data + write_offset_ + frames * frame);
          apply_wave_volume(scratch.data(), scratch.size(), device_->format, device_->volume);
          snd_pcm_sframes_t n = snd_pcm_writei(pcm_, scratch.data(), frames);
          if (n < 0 && n != -EAGAIN) {
            recover_locked(static_cast<int>(n));
            continue;
          }
          if (n > 0) {
            wrote = true;
            write_offset_ += static_cast<uint32_t>(n) * frame;
            written_frames_ += n;
          }
        }
        if (header->buffer_length - write_offset_ < static_cast<uint32_t>(frame)) {
          end_frames_.push_back(written_frames_);
          ++written_count_;
          write_offset_ = 0;
        }
      }
      // Nothing more to write: make sure what is queued in ALSA plays.
      if (written_count_ == device_->queue.size() && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED &&
          written_frames_ > 0)
        snd_pcm_start(pcm_);
      if (!wrote) device_->wake.wait_for(lock, kPollPeriod);
    }
  }

  // Returns every fully written buffer whose last frame has been played.
  void complete_played_locked() {
    if (end_frames_.empty()) return;
    snd_pcm_sframes_t delay = 0;
    int64_t played;
    if (snd_pcm_delay(pcm_, &delay) < 0)
      played = written_frames_;  // under-run: everything written has played
    else
      played = written_frames_ - delay;
    while (!end_frames_.empty() && end_frames_.front() <= played && !device_->queue.empty()) {
      end_frames_.erase(end_frames_.begin());
      --written_count_;
      device_->complete_front_locked();
    }
  }

  void recover_locked(int error) {
    complete_played_locked();
    if (snd_pcm_recover(pcm_, error, 1) < 0) snd_pcm_prepare(pcm_);
    // Whatever ALSA held is gone; unfinished buffers are written again.
    written_frames_ = 0;
    written_count_ = 0;
    write_offset_ = 0;
    end_frames_.clear();
  }

  WaveDevice* device_;
  snd_pcm_t* pcm_;
  bool can_pause_ = false;
  bool stopping_ = false;
  std::thread thread_;
  int64_t written_frames_ = 0;      // since the last prepare
  size_t written_count_ = 0;        // queue entries fully written to ALSA
  uint32_t write_offset_ = 0;       // bytes of queue[written_count_] written
  std::vector<int64_t> end_frames_; // end position of each fully written entry
};

class AlsaDriver final : public WaveDriver {
 public:
  uint32_t device_count() override {
    snd_pcm_t* pcm = open_pcm();
    if (!pcm) return 0;
    snd_pcm_close(pcm);
    return 1;
  }
  uint32_t open(uint32_t, const std::shared_ptr<WaveDevice>& device,
                std::unique_ptr<WaveStream>* stream) override {
    snd_pcm_t* pcm = open_pcm();
    if (!pcm) return kWaveErrAllocated;
    const WaveFormat& f = device->format;
    snd_pcm_format_t format = f.bits_per_sample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.channels, f.samples_per_second,
                           1, kLatencyUs) < 0) {
      snd_pcm_close(pcm);
      return kWaveErrBadFormat;
    }
    *stream = std::make_unique<AlsaStream>(device.get(), pcm);
    return kWaveOk;
  }
};

}  // namespace

void set_alsa_pcm_name(const std::string& name) {
  std::lock_guard guard(g_name_lock);
  g_pcm_name = name.empty() ? "default" : name;
}

WaveDriver* alsa_driver() {
  static AlsaDriver driver;
  return &driver;
}

}  // namespace kplat::detail
