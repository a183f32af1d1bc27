// The controller's side of the encoder rings, small and bounded for tests:
// creates the rings, writes pictures and PCM the way the controller does and
// gives up at a deadline or when the reader process has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "decoder_shm.h"
#include "kernel/kernel.h"

namespace velto_test {

class RingWriter {
 public:
  RingWriter(int width, int height, int slots, bool video, bool audio);
  ~RingWriter();

  kplat::Handle video_mapping() const { return video_mapping_; }
  kplat::Handle audio_mapping() const { return audio_mapping_; }
  // Every descriptor the reader must inherit.
  std::vector<kplat::Handle> handles() const;

  // The reader whose end also ends every wait (kNoHandle: none).
  void watch(kplat::Handle process) { process_ = process; }
  bool attached() const;
  // False when the deadline passes or the watched process ends first.
  bool write_picture(const uint8_t* bgra);
  bool write_pcm(const uint8_t* data, size_t length);
  void end();

  kestrova::VideoRingHeader* video_header() const { return video_; }
  kestrova::AudioRingHeader* audio_header() const { return audio_; }

 private:
  bool wait_consumed(kplat::Handle event);

  int slots_;
  uint64_t frame_bytes_;
  uint64_t video_length_ = 0;
  kplat::Handle video_mapping_ = kplat::kNoHandle, audio_mapping_ = kplat::kNoHandle;
  kplat::Handle video_produced_ = kplat::kNoHandle, video_consumed_ = kplat::kNoHandle;
  kplat::Handle audio_produced_ = kplat::kNoHandle, audio_consumed_ = kplat::kNoHandle;
  kestrova::VideoRingHeader* video_ = nullptr;
  kestrova::AudioRingHeader* audio_ = nullptr;
  int next_slot_ = 0;
  int next_entry_ = 0;
  size_t write_pos_ = 0;
  kplat::Handle process_ = kplat::kNoHandle;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace velto_test
