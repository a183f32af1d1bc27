/*
 * Passes PCM bytes through a circular buffer whose fill count and end flag sit in the shared
 * header, while each side keeps its own position. Bytes are copied before the count changes, and
 * the event is set last. After a seek both sides must restart, or their positions no longer agree.
 */
#include "pcm_ring.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

PcmRingView whole_pcm_ring(void* mapping) {
  PcmRingView view;
  view.header = static_cast<AudioRingHeader*>(mapping);
  // Without a mapping the view keeps its null header, which open() reports as false.
  if (!view.header) return view;
  view.data = static_cast<uint8_t*>(mapping) + AUDIO_RING_HEADER;
  view.produced = shared_load(view.header->produced_event);
  view.consumed = shared_load(view.header->consumed_event);
  return view;
}

size_t PcmRingWriter::room() const {
  const int32_t used = filled();
  // A negative count is taken as empty, so room never exceeds AUDIO_RING_DATA.
  return used >= AUDIO_RING_DATA ? 0 : static_cast<size_t>(AUDIO_RING_DATA - std::max(used, 0));
}

void PcmRingWriter::write(const uint8_t* data, size_t n) {
  // Splits at the wrap: with 10 bytes left before the end, a write of 25 puts 10 there and 15 at
  // the start.
  const size_t first = std::min(n, AUDIO_RING_DATA - write_pos_);
  if (first > 0) std::memcpy(ring_.data + write_pos_, data, first);
  if (n > first) std::memcpy(ring_.data, data + first, n - first);
  write_pos_ = (write_pos_ + n) % AUDIO_RING_DATA;
  shared_add(ring_.header->filled, static_cast<int32_t>(n));
  kplat::event_set(ring_.produced);
}

void PcmRingWriter::end() {
  shared_store(ring_.header->end_of_stream, 1);
  kplat::event_set(ring_.produced);
}

void PcmRingWriter::restart() {
  shared_store(ring_.header->filled, 0);
  shared_store(ring_.header->end_of_stream, 0);
  write_pos_ = 0;
}

const uint8_t* PcmRingReader::peek(size_t available, size_t* length) const {
  *length = std::min(available, AUDIO_RING_DATA - read_pos_);
  return ring_.data + read_pos_;
}

void PcmRingReader::take(uint8_t* destination, size_t n) {
  const size_t first = std::min(n, AUDIO_RING_DATA - read_pos_);
  if (first > 0) std::memcpy(destination, ring_.data + read_pos_, first);  // n may be 0 with no destination
  if (n > first) std::memcpy(destination + first, ring_.data, n - first);
  // Released only after copying, because the writer may reuse the bytes once the count drops.
  release(n);
}

void PcmRingReader::release(size_t n) {
  read_pos_ = (read_pos_ + n) % AUDIO_RING_DATA;
  shared_add(ring_.header->filled, -static_cast<int32_t>(n));
  kplat::event_set(ring_.consumed);
}

}  // namespace kestrova
