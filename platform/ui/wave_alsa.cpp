// ALSA backend: one device, ALSA's "default" PCM (tests may name another). Each open device gets a
// player thread that feeds the queue into ALSA without blocking and returns
// a buffer once ALSA reports its last frame played. All PCM calls run under
// the device's lock.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "wave_device.h"

namespace kplat::detail {

namespace {

constexpr unsigned kLatencyUs = 200000;
constexpr auto kPollPeriod = std::chrono::milliseconds(5);
// Under-runs mended in a row without a frame written before the device
// counts as lost.
constexpr int kMaxRecoveries = 20;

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

  uint32_t accept_locked(WaveHeader*) override { return failed_ ? kWaveErrNoDriver : kWaveOk; }
  void pause_locked() override {
    if (failed_) return;
    if (can_pause_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm_, 1) == 0) return;
    // Without a hardware pause, drop what ALSA holds; the restart goes on
    // from the first frame not yet heard.
    const int64_t played = played_frames_locked();
    snd_pcm_drop(pcm_);
    restart_from_locked(played);
  }
  void restart_locked() override {
    if (!failed_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED) snd_pcm_pause(pcm_, 0);
  }
  void reset_locked() override {
    if (failed_) return;
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    forget_written_locked(0);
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
  // Frames ALSA has played since the last prepare; everything written after
  // an under-run (some plugins report the delay at the under-run then).
  int64_t played_frames_locked() {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) return written_frames_;
    return std::clamp<int64_t>(written_frames_ - delay, 0, written_frames_);
  }

  // ALSA holds nothing from here on; writing starts again at byte `skip` of
  // the oldest queued buffer.
  void forget_written_locked(uint32_t skip) {
    written_frames_ = 0;
    written_count_ = 0;
    write_offset_ = skip;
    front_start_ = -static_cast<int64_t>(skip / device_->frame_bytes());
    end_frames_.clear();
  }

  // After ALSA lost what it held: buffers played to their end are returned,
  // and writing goes on at the first frame of the oldest one not yet heard.
  void restart_from_locked(int64_t played) {
    complete_played_locked(played);
    snd_pcm_prepare(pcm_);
    uint32_t skip = 0;
    if (!device_->queue.empty()) {
      const int frame = device_->frame_bytes();
      const int64_t heard = std::max<int64_t>(played - front_start_, 0);
      skip = static_cast<uint32_t>(std::min<int64_t>(heard * frame, device_->queue.front()->buffer_length));
    }
    forget_written_locked(skip);
  }

  void run() {
    std::unique_lock lock(device_->lock);
    std::vector<uint8_t> scratch;
    const int frame = device_->frame_bytes();
    while (!stopping_) {
      if (failed_ || device_->paused || device_->queue.empty()) {
        device_->wake.wait(lock);
        continue;
      }
      if (!end_frames_.empty()) complete_played_locked(played_frames_locked());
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
            failed_recoveries_ = 0;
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
          written_frames_ > 0) {
        const int error = snd_pcm_start(pcm_);
        if (error < 0) {
          recover_locked(error);
          continue;
        }
      }
      if (!wrote) device_->wake.wait_for(lock, kPollPeriod);
    }
  }

  // Returns every fully written buffer whose last frame has been played.
  void complete_played_locked(int64_t played) {
    while (!end_frames_.empty() && end_frames_.front() <= played && !device_->queue.empty()) {
      front_start_ = end_frames_.front();
      end_frames_.erase(end_frames_.begin());
      --written_count_;
      device_->complete_front_locked();
    }
  }

  void recover_locked(int error) {
    // An under-run or a suspend is mended by ALSA; anything else (EIO, a
    // device that went away), or a device that keeps failing, ends the
    // sound for good.
    const bool recoverable = error == -EPIPE || error == -ESTRPIPE || error == -EINTR;
    if (!recoverable || ++failed_recoveries_ > kMaxRecoveries || snd_pcm_recover(pcm_, error, 1) < 0) {
      fail_locked();
      return;
    }
    // After an under-run everything written has played; a suspend lost what
    // was not.
    restart_from_locked(error == -EPIPE ? written_frames_ : played_frames_locked());
  }

  // The device is lost: every queued buffer is returned and later writes
  // are refused, so the caller learns of it at its next write.
  void fail_locked() {
    failed_ = true;
    snd_pcm_drop(pcm_);
    while (!device_->queue.empty()) device_->complete_front_locked();
    forget_written_locked(0);
  }

  WaveDevice* device_;
  snd_pcm_t* pcm_;
  bool can_pause_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  int failed_recoveries_ = 0;       // recoveries since the last frame written
  std::thread thread_;
  int64_t written_frames_ = 0;      // since the last prepare
  size_t written_count_ = 0;        // queue entries fully written to ALSA
  uint32_t write_offset_ = 0;       // bytes of queue[written_count_] written
  int64_t front_start_ = 0;         // where the oldest queued buffer's first frame is, in written frames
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
