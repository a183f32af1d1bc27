// The shared-memory objects of the picture and PCM rings: the creating side
// (the library, for zarnu's rings and for velto's) owns the mapping, its
// views and the two events of each ring; a child maps a ring it was handed by
// its handle number.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder_shm.h"
#include "kernel/owned.h"
#include "pcm_ring.h"
#include "picture_ring.h"

namespace kestrova {

// How a picture ring is split into views when it is larger than
// RING_VIEW_LIMIT: the first view holds the header and the first slots, each
// extra view `per` slots mapped from the 64 KiB boundary below its first slot.
struct RingViewPlan {
  struct View {
    uint64_t offset;
    uint64_t length;
  };
  std::vector<View> views;     // views[0] starts at offset 0 and holds the header
  int32_t slots_per_view = 0;  // per (0 when there is one view)
  int32_t extra_views = 0;     // E
  int32_t slot_view[MAX_RING_SLOTS] = {};          // which view holds slot i
  uint64_t slot_in_view[MAX_RING_SLOTS] = {};      // slot i's distance from its view's start
};
RingViewPlan plan_ring_views(int32_t slots, uint64_t slot_stride);

struct MappedVideoRing {
  kplat::SharedMemory mapping;
  kplat::Event produced;
  kplat::Event consumed;
  VideoRingHeader* header = nullptr;
  uint8_t* slots[MAX_RING_SLOTS] = {};
  int32_t slot_count = 0;
  uint64_t slot_stride = 0;
  std::vector<RingViewPlan::View> views;
  std::vector<kplat::MappedView> view_addresses;  // one per entry of `views`
};
// Creates a ring of `slots` slots of `slot_stride` bytes, maps it, clears the
// header, creates its two auto-reset events and writes them and the slot
// count into the header. False (and nothing left behind) on any failure.
bool create_video_ring(MappedVideoRing& ring, int32_t slots, uint64_t slot_stride);
void release_video_ring(MappedVideoRing& ring);
// Gives the first `bytes` of each slot that `span` microseconds of pictures
// at the period num / den seconds can fill (at most every slot: the writer
// fills the ring ahead of its reader) their memory now, one call a slot,
// instead of a page fault a page in the middle of the writer's picture work.
// Slots past that stay untouched, so a short input costs no more memory.
void populate_first_slots(const MappedVideoRing& ring, int64_t span, int32_t period_num, int32_t period_den,
                          uint64_t bytes);

struct MappedAudioRing {
  kplat::SharedMemory mapping;
  kplat::Event produced;
  kplat::Event consumed;
  kplat::MappedView view;
  AudioRingHeader* header = nullptr;
  uint8_t* data = nullptr;
};
bool create_audio_ring(MappedAudioRing& ring);
void release_audio_ring(MappedAudioRing& ring);

// What the writer and reader sides work on.
PictureRingView picture_view(const MappedVideoRing& ring);
PcmRingView pcm_view(const MappedAudioRing& ring);

// The handles a child reading or writing these rings must keep: mapping,
// produced and consumed of each ring that exists.
std::vector<kplat::Handle> ring_handles(const MappedVideoRing& video, const MappedAudioRing& audio);

// The whole of a mapping handed over by number, when it holds at least
// `minimum` bytes; an empty view otherwise.
kplat::MappedView map_handed_ring(kplat::Handle mapping, uint64_t minimum);

}  // namespace kestrova
