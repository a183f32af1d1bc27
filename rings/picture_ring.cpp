/*
 * Moves pictures between two processes through slots, counters and a byte queue in shared memory.
 * The writer marks a slot in use, names it in the queue and raises `queued`; the reader takes
 * entries in the same order and lowers the counters. Each side keeps its own position outside the
 * shared header, so a seek must restart both.
 */
#include "picture_ring.h"

#include <cstring>

namespace kestrova {

PictureRingView whole_picture_ring(void* mapping, int32_t slot_count, uint64_t slot_stride) {
  PictureRingView view;
  view.header = static_cast<VideoRingHeader*>(mapping);
  if (!view.header) return view;
  view.slot_count = slot_count;
  for (int32_t i = 0; i < slot_count && i < MAX_RING_SLOTS; ++i)
    view.slots[i] = static_cast<uint8_t*>(mapping) + slot_offset(i, slot_stride);
  view.produced = shared_load(view.header->produced_event);
  view.consumed = shared_load(view.header->consumed_event);
  return view;
}

void PictureRingWriter::fill_slot() {
  shared_add(ring_.header->slots_in_use, 1);
  kplat::event_set(ring_.produced);
}

void PictureRingWriter::queue(int32_t slot) {
  // The entry is written before `queued` rises, since the reader may look at it as soon as the
  // count is above 0.
  ring_.header->queue[next_entry_] = static_cast<uint8_t>(slot);
  shared_add(ring_.header->queued, 1);
  kplat::event_set(ring_.produced);
  next_entry_ = (next_entry_ + 1) & (RING_QUEUE_SIZE - 1);
}

void PictureRingWriter::put(const uint8_t* picture, uint64_t bytes) {
  std::memcpy(ring_.slots[next_slot_], picture, bytes);
  commit();
}

void PictureRingWriter::commit() {
  // The reader frees slots in queue order, so the slot after the last one
  // written is free once fewer than N are in use.
  ring_.header->queue[next_entry_] = static_cast<uint8_t>(next_slot_);
  shared_add(ring_.header->slots_in_use, 1);
  shared_add(ring_.header->queued, 1);
  kplat::event_set(ring_.produced);
  next_entry_ = (next_entry_ + 1) & (RING_QUEUE_SIZE - 1);
  // The mask wraps only for a power of two: with 8 slots, 7 + 1 gives 8 & 7 = 0.
  next_slot_ = (next_slot_ + 1) & (ring_.slot_count - 1);
}

void PictureRingWriter::end() {
  shared_store(ring_.header->end_of_stream, 1);
  kplat::event_set(ring_.produced);
}

void PictureRingWriter::restart() {
  shared_store(ring_.header->slots_in_use, 0);
  shared_store(ring_.header->queued, 0);
  shared_store(ring_.header->end_of_stream, 0);
  next_slot_ = 0;
  next_entry_ = 0;
}

void PictureRingReader::release(bool frees_slot) {
  shared_add(ring_.header->queued, -1);
  // Once this count falls the writer may overwrite the slot, so the caller must be done with its
  // picture.
  if (frees_slot) shared_add(ring_.header->slots_in_use, -1);
  read_index_ = (read_index_ + 1) & (RING_QUEUE_SIZE - 1);
  kplat::event_set(ring_.consumed);
}

}  // namespace kestrova
