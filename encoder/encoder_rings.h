// The reading side of the two rings the controller fills for the encoder: a
// picture ring (one queue entry per output frame, one slot per entry) and a
// PCM ring. Each reader waits on its ring's produced event and re-tests the
// counters after every wake-up, with a short time-out so a missed wake-up
// only costs a few milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder_shm.h"
#include "kernel/owned.h"
#include "pcm_ring.h"
#include "picture_ring.h"

namespace velto {

class VideoRingReader {
 public:
  VideoRingReader() = default;
  VideoRingReader(const VideoRingReader&) = delete;
  VideoRingReader& operator=(const VideoRingReader&) = delete;

  // Maps the ring. Returns false when its header cannot be mapped (nothing
  // can be read or drained). When the header maps but the slots do not fit
  // pictures of width x height, it returns true with *error set: the ring can
  // then be drained but not read.
  bool open(kplat::Handle mapping, int32_t width, int32_t height, std::string* error);
  // Marks the ring attached for the controller.
  void attach();
  // Says, on the ring, how this process ends (see ChildEnd).
  void report_end(int exit_code);
  // Waits for the next queue entry and gives its slot number; false once the
  // writer has ended the ring and every entry has been taken.
  bool wait_entry(int32_t* slot);
  // The picture in a slot, or nullptr when slots cannot be read.
  const uint8_t* slot_picture(int32_t slot) const;
  // Frees the entry returned by the last wait_entry and its slot.
  void release();

 private:
  kplat::MappedView view_;
  kestrova::PictureRingReader reader_;
  uint64_t frame_bytes_ = 0;
  int32_t slots_ = 0;  // 0: slots unusable
};

class AudioRingReader {
 public:
  AudioRingReader() = default;
  AudioRingReader(const AudioRingReader&) = delete;
  AudioRingReader& operator=(const AudioRingReader&) = delete;

  bool open(kplat::Handle mapping, std::string* error);
  // Raises the ring's reader count for the controller.
  void attach();
  // Says, on the ring, how this process ends (see ChildEnd).
  void report_end(int exit_code);
  // Waits until PCM is there and gives the bytes that follow the read position
  // up to the end of the circular data; false once the writer has ended the
  // ring and everything has been taken.
  bool wait_data(const uint8_t** data, size_t* length);
  // Hands `length` bytes from the read position back to the writer.
  void release(size_t length);

 private:
  kplat::MappedView view_;
  kestrova::PcmRingReader reader_;
};

}  // namespace velto
