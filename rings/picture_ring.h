// The two sides of a picture ring. The writer puts pictures into slots and
// queues entries that name them; the reader takes the entries in order and
// frees them (and their slots) again. Every change of a counter is followed
// by a set of the side's event: `produced` by the writer, `consumed` by the
// reader. The ring's memory and events belong to whoever mapped them.
#pragma once

#include <cstdint>

#include "decoder_shm.h"
#include "kernel/kernel.h"

namespace kestrova {

// A mapped picture ring as either side sees it.
struct PictureRingView {
  VideoRingHeader* header = nullptr;
  uint8_t* slots[MAX_RING_SLOTS] = {};  // slot addresses (nullptr where unusable)
  int32_t slot_count = 0;
  kplat::Handle produced = kplat::kNoHandle;
  kplat::Handle consumed = kplat::kNoHandle;
};
// The view of a ring mapped whole from its start: slots of `slot_stride`
// bytes after the header, and the events named in the header.
PictureRingView whole_picture_ring(void* mapping, int32_t slot_count, uint64_t slot_stride);

class PictureRingWriter {
 public:
  PictureRingWriter() = default;
  // Writing goes on at slot `next_slot` and queue entry `next_entry`.
  explicit PictureRingWriter(const PictureRingView& ring, int32_t next_slot = 0, int32_t next_entry = 0)
      : ring_(ring), next_slot_(next_slot), next_entry_(next_entry) {}
  int32_t next_slot() const { return next_slot_; }
  int32_t next_entry() const { return next_entry_; }
  bool open() const { return ring_.header != nullptr; }
  const PictureRingView& ring() const { return ring_; }

  bool reader_attached() const { return shared_load(ring_.header->reader_attached) == 1; }
  bool ended() const { return shared_load(ring_.header->end_of_stream) != 0; }
  bool slot_free() const { return shared_load(ring_.header->slots_in_use) < ring_.slot_count; }
  bool queue_full() const { return shared_load(ring_.header->queued) >= RING_QUEUE_SIZE; }

  // A picture now stands in a slot: one more slot in use.
  void fill_slot();
  // Queues an entry naming `slot`.
  void queue(int32_t slot);
  // For writers with one entry per slot: copies a picture into the next slot
  // (the caller has seen slot_free()), fills it and queues it.
  void put(const uint8_t* picture, uint64_t bytes);
  // The next slot, for a writer that builds its picture in place: it is the
  // writer's from slot_free() until commit() fills and queues it.
  uint8_t* next_slot_address() const { return ring_.slots[next_slot_]; }
  void commit();
  // Sets the end flag and wakes the reader.
  void end();
  // A seek: the ring starts over empty.
  void restart();

 private:
  PictureRingView ring_;
  int32_t next_slot_ = 0;
  int32_t next_entry_ = 0;
};

class PictureRingReader {
 public:
  PictureRingReader() = default;
  // Reading goes on at queue entry `read_index`.
  explicit PictureRingReader(const PictureRingView& ring, int32_t read_index = 0)
      : ring_(ring), read_index_(read_index) {}
  int32_t read_index() const { return read_index_; }
  bool open() const { return ring_.header != nullptr; }
  const PictureRingView& ring() const { return ring_; }

  void attach() { shared_store(ring_.header->reader_attached, 1); }
  bool has_entry() const { return shared_load(ring_.header->queued) > 0; }
  bool ended() const { return shared_load(ring_.header->end_of_stream) != 0; }
  // The slot number of the oldest entry, as the writer wrote it.
  int32_t entry() const { return ring_.header->queue[read_index_]; }
  // Frees the oldest entry; with `frees_slot` its slot too.
  void release(bool frees_slot);
  // Ends the ring from the reading side (the writer stops writing); the
  // writer notices at its next wake-up (wake_writer).
  void end() { shared_store(ring_.header->end_of_stream, 1); }
  void wake_writer() const { kplat::event_set(ring_.consumed); }
  // A seek: reading starts over at the first entry.
  void restart() { read_index_ = 0; }

 private:
  PictureRingView ring_;
  int32_t read_index_ = 0;
};

}  // namespace kestrova
