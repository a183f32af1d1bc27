// The two sides of a PCM ring: a circular byte buffer of AUDIO_RING_DATA
// bytes with a count of the bytes written and not yet read. The writer never
// overwrites unread bytes; each side sets its event after every change
// (`produced` by the writer, `consumed` by the reader).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder_shm.h"
#include "kernel/kernel.h"

namespace kestrova {

struct PcmRingView {
  AudioRingHeader* header = nullptr;
  uint8_t* data = nullptr;  // AUDIO_RING_DATA bytes
  kplat::Handle produced = kplat::kNoHandle;
  kplat::Handle consumed = kplat::kNoHandle;
};
// The view of a ring mapped whole from its start, with the events named in
// its header.
PcmRingView whole_pcm_ring(void* mapping);

class PcmRingWriter {
 public:
  PcmRingWriter() = default;
  // Writing goes on at byte `position` of the data.
  explicit PcmRingWriter(const PcmRingView& ring, size_t position = 0) : ring_(ring), write_pos_(position) {}
  size_t position() const { return write_pos_; }
  bool open() const { return ring_.header != nullptr; }
  const PcmRingView& ring() const { return ring_; }

  bool reader_attached() const { return shared_load64(ring_.header->reader_count) >= 1; }
  bool ended() const { return shared_load(ring_.header->end_of_stream) != 0; }
  int32_t filled() const { return shared_load(ring_.header->filled); }
  // Bytes that can be written without overwriting unread ones.
  size_t room() const;
  // Appends n bytes (at most room()) and wakes the reader; n of 0 still wakes
  // it.
  void write(const uint8_t* data, size_t n);
  void end();
  void wake_reader() const { kplat::event_set(ring_.produced); }
  // A seek: the ring starts over empty.
  void restart();

 private:
  PcmRingView ring_;
  size_t write_pos_ = 0;
};

class PcmRingReader {
 public:
  PcmRingReader() = default;
  // Reading goes on at byte `position` of the data.
  explicit PcmRingReader(const PcmRingView& ring, size_t position = 0) : ring_(ring), read_pos_(position) {}
  size_t position() const { return read_pos_; }
  bool open() const { return ring_.header != nullptr; }
  const PcmRingView& ring() const { return ring_; }

  void attach() { shared_add64(ring_.header->reader_count, 1); }
  bool ended() const { return shared_load(ring_.header->end_of_stream) != 0; }
  int32_t filled() const { return shared_load(ring_.header->filled); }
  // The unread bytes from the read position up to the end of the circular
  // data (at most `available` of them).
  const uint8_t* peek(size_t available, size_t* length) const;
  // Copies n unread bytes out and frees them.
  void take(uint8_t* destination, size_t n);
  // Frees n bytes from the read position and wakes the writer.
  void release(size_t n);
  // Ends the ring from the reading side; the writer notices at its next
  // wake-up (wake_writer).
  void end() { shared_store(ring_.header->end_of_stream, 1); }
  void wake_writer() const { kplat::event_set(ring_.consumed); }
  void restart() { read_pos_ = 0; }

 private:
  PcmRingView ring_;
  size_t read_pos_ = 0;
};

}  // namespace kestrova
