// Test-side stand-in for the controller: creates a control block and rings
// with the platform layer, starts zarnu on them and reads them back, every
// wait bounded by a deadline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/owned.h"
#include "ring_mapping.h"
#include "shared/decoder_shm.h"

namespace zarnu_test {

using kestrova::ControlBlock;

std::string zarnu_program();

class ZarnuRun {
 public:
  ZarnuRun();
  ~ZarnuRun();
  ZarnuRun(const ZarnuRun&) = delete;
  ZarnuRun& operator=(const ZarnuRun&) = delete;

  ControlBlock& block() { return *block_; }
  kplat::Handle block_handle() const { return block_handle_; }
  void set_input(const std::string& path);

  // Rings as the controller makes them; the block names them.
  void add_video_ring(int width, int height);
  void add_audio_ring();

  // Starts zarnu with the block's handle, or with the given arguments; or
  // another program in its place (a check of this harness).
  bool start();
  bool start_with(const std::vector<std::string>& arguments);
  bool start_program(const std::string& program, const std::vector<std::string>& arguments);
  // How long the end of the run gives the process to end by itself once its
  // rings are closed (before the time scale) before it kills it; then the
  // test fails, as it does when the process ends with a code that is not
  // zarnu's own (a sanitizer's or a crash's).
  void set_own_end_ms(int ms) { own_end_ms_ = ms; }
  // Waits for the process to end; false at the deadline.
  bool wait_exit(int timeout_ms, int* exit_code);
  bool running();

  // Reader side of the picture ring. ReadResult::Picture copies the picture
  // of the next queue entry into `picture` (width x height BGRA).
  enum class ReadResult { Picture, Ended, Timeout };
  ReadResult read_picture(std::vector<uint8_t>& picture, int timeout_ms);
  void release_picture();
  // Frame number of the next entry's picture (reads and releases it), -2 at
  // the end, -3 at the deadline.
  int next_frame_index(int timeout_ms);

  // Reader side of the PCM ring: waits until n bytes are there or the audio
  // ended; returns the bytes taken.
  size_t read_audio(uint8_t* destination, size_t n, int timeout_ms);
  std::vector<int16_t> read_samples(size_t sample_count, int timeout_ms);

  // Seek handshake; false when zarnu did not answer by the deadline.
  bool seek(int64_t target, int timeout_ms);
  // What the controller's close does before it ends the process: end flags
  // and consumed events.
  void close_rings();

  kestrova::VideoRingHeader* video_ring() { return video_.header; }
  kestrova::AudioRingHeader* audio_ring() { return audio_.header; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  bool wait_event(kplat::Handle event, int timeout_ms);
  kplat::SharedMemory block_handle_;
  kplat::MappedView block_view_;
  ControlBlock* block_ = nullptr;
  kestrova::MappedVideoRing video_;
  kestrova::MappedAudioRing audio_;
  kestrova::PictureRingReader pictures_;
  kestrova::PcmRingReader pcm_;
  kplat::Process process_;
  int width_ = 0, height_ = 0, slots_ = 0;
  uint64_t slot_size_ = 0;
  int last_released_ = 0;
  // zarnu leaves its feed at the next decode step, in milliseconds: the
  // bound only stops a test on one that is stuck.
  int own_end_ms_ = 10000;
};

// A probe run of zarnu on `path`; returns the block's MediaInfo.
struct ProbeOutcome {
  MediaInfo info;
  int exit_status = 0;
  int exit_code = 0;
  bool ended = false;
  int length_estimated = 0;  // the block's word: the length is a kept estimate
};
ProbeOutcome probe_file(const std::string& path, int64_t start_time, const std::string& thumbnail,
                        bool disable_video = false);

}  // namespace zarnu_test
