// The controller's side of the encoder rings, small and bounded for tests:
// creates the rings, writes pictures and PCM through the ring writers and
// gives up at a deadline or when the reader process has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "decoder_shm.h"
#include "kernel/kernel.h"
#include "ring_mapping.h"

namespace velto_test {

class RingWriter {
 public:
  RingWriter(int width, int height, int slots, bool video, bool audio);

  kplat::Handle video_mapping() const { return video_.mapping; }
  kplat::Handle audio_mapping() const { return audio_.mapping; }
  // Every descriptor the reader must inherit.
  std::vector<kplat::Handle> handles() const { return kestrova::ring_handles(video_, audio_); }

  // The reader whose end also ends every wait (kNoHandle: none).
  void watch(kplat::Handle process) { process_ = process; }
  bool attached() const;
  // False when the deadline passes or the watched process ends first.
  bool write_picture(const uint8_t* bgra);
  bool write_pcm(const uint8_t* data, size_t length);
  void end();

  kestrova::VideoRingHeader* video_header() const { return video_.header; }
  kestrova::AudioRingHeader* audio_header() const { return audio_.header; }

 private:
  bool wait_consumed(kplat::Handle event);

  uint64_t frame_bytes_;
  kestrova::MappedVideoRing video_;
  kestrova::MappedAudioRing audio_;
  kestrova::PictureRingWriter pictures_;
  kestrova::PcmRingWriter pcm_;
  kplat::Handle process_ = kplat::kNoHandle;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace velto_test
