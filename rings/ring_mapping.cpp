/*
 * Creates, maps and releases the shared memory and events behind the rings. A picture ring is
 * first planned as one or several views, then each view is mapped and the slot addresses are
 * worked out from the plan; the PCM ring is a single view. Creation writes the event handles into
 * the header, where a side that maps the ring can read them. picture_view, pcm_view and
 * ring_handles lend out what the ring structs own, so those structs must outlive the users of the
 * results.
 */
#include "ring_mapping.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace kestrova {

// Slots are split into groups of `per`, and the first view also takes the remainder. For 8 slots
// of 100,000,000 bytes, per is 3 (the limit divided by the stride, rounded up) and extra is 8 / 3
// - 1 = 1, so the first view holds slots 0 to 4 and the extra one slots 5 to 7.
RingViewPlan plan_ring_views(int32_t slots, uint64_t stride) {
  RingViewPlan plan;
  const uint64_t total = static_cast<uint64_t>(slots) * stride;
  const uint64_t whole = total + VIDEO_RING_OVERHEAD;
  auto single_view = [&] {
    plan.views = {{0, whole}};
    for (int32_t i = 0; i < slots && i < MAX_RING_SLOTS; ++i) plan.slot_in_view[i] = slot_offset(i, stride);
    return plan;
  };
  if (total <= RING_VIEW_LIMIT || stride == 0) return single_view();
  const uint64_t per = (RING_VIEW_LIMIT + stride - 1) / stride;
  const uint64_t extra = total / (per * stride) - 1;
  if (extra == 0) return single_view();
  plan.slots_per_view = static_cast<int32_t>(per);
  plan.extra_views = static_cast<int32_t>(extra);
  const int32_t first_slots = slots - static_cast<int32_t>(extra * per);
  plan.views.push_back({0, VIDEO_RING_HEADER + static_cast<uint64_t>(first_slots) * stride});
  for (int32_t i = 0; i < first_slots; ++i) plan.slot_in_view[i] = slot_offset(i, stride);
  for (uint64_t k = 0; k < extra; ++k) {
    const int32_t first = first_slots + static_cast<int32_t>(k * per);
    const uint64_t o = slot_offset(first, stride);
    // The view starts on a 64 KiB boundary, `lead` bytes before its first slot. In the example
    // above slot 5 lies at 500,001,216, its view at 499,974,144, and lead is 27,072.
    const uint64_t lead = o % VIEW_GRANULARITY;
    plan.views.push_back({o - lead, per * stride + lead});
    for (uint64_t j = 0; j < per; ++j) {
      plan.slot_view[first + j] = static_cast<int32_t>(k + 1);
      plan.slot_in_view[first + j] = lead + j * stride;
    }
  }
  return plan;
}

bool create_video_ring(MappedVideoRing& ring, int32_t slots, uint64_t stride) {
  release_video_ring(ring);
  // The writer steps through the slots with a mask, so only powers of two pass: 8 & 7 is 0, but 12
  // & 11 is 8.
  if (slots <= 0 || slots > MAX_RING_SLOTS || (slots & (slots - 1)) != 0 || stride == 0) return false;
  ring.mapping = kplat::make_shared_memory(video_ring_mapping_size(slots, stride));
  ring.produced = kplat::make_event(false, false);
  ring.consumed = kplat::make_event(false, false);
  if (!ring.mapping || !ring.produced || !ring.consumed) {
    // Releasing closes handles, which may change errno, so it is saved first and put back after.
    const int cause = errno;  // for the caller's log line
    release_video_ring(ring);
    errno = cause;
    return false;
  }
  RingViewPlan plan = plan_ring_views(slots, stride);
  for (const auto& view : plan.views) {
    kplat::MappedView address(ring.mapping, view.offset, view.length);
    if (!address) {
      release_video_ring(ring);
      return false;
    }
    ring.views.push_back(view);
    ring.view_addresses.push_back(std::move(address));
  }
  for (int32_t i = 0; i < slots; ++i) ring.slots[i] = ring.view_addresses[plan.slot_view[i]].bytes() + plan.slot_in_view[i];
  ring.header = ring.view_addresses[0].as<VideoRingHeader>();
  memset(ring.header, 0, VIDEO_RING_OVERHEAD < ring.views[0].length ? VIDEO_RING_OVERHEAD : ring.views[0].length);
  // The header fields are written after the memset, which would wipe them.
  ring.header->produced_event = ring.produced;
  ring.header->consumed_event = ring.consumed;
  ring.header->slot_count = slots;
  ring.slot_count = slots;
  ring.slot_stride = stride;
  return true;
}

void release_video_ring(MappedVideoRing& ring) {
  ring.view_addresses.clear();  // unmapped before the handles close
  ring = MappedVideoRing{};
}

void populate_first_slots(const MappedVideoRing& ring, int64_t span, int32_t period_num, int32_t period_den,
                          uint64_t bytes) {
  if (span <= 0 || period_num <= 0 || period_den <= 0 || bytes == 0) return;
  // One picture per frame period at most, the last one partly covered.
  const __int128 period = static_cast<__int128>(period_num) * 1000000;
  // Rounds up, in 128 bits because the product could overflow 64. A span of 100,000 at 1/25 s
  // gives (2,500,000 + 999,999) / 1,000,000 = 3 slots; a full second gives 25, cut to the slot
  // count.
  const __int128 pictures = (static_cast<__int128>(span) * period_den + period - 1) / period;
  const auto count = static_cast<int32_t>(std::min<__int128>(pictures, ring.slot_count));
  for (int32_t i = 0; i < count; ++i) kplat::shm_populate(ring.slots[i], bytes);
}

bool create_audio_ring(MappedAudioRing& ring) {
  release_audio_ring(ring);
  ring.mapping = kplat::make_shared_memory(AUDIO_RING_MAPPING);
  ring.produced = kplat::make_event(false, false);
  ring.consumed = kplat::make_event(false, false);
  // Without a mapping the view stays empty, and the check below then fails.
  if (ring.mapping) ring.view = kplat::MappedView(ring.mapping, 0, AUDIO_RING_MAPPING);
  if (!ring.view || !ring.produced || !ring.consumed) {
    const int cause = errno;  // for the caller's log line
    release_audio_ring(ring);
    errno = cause;
    return false;
  }
  // A new mapping reads all zero already: clearing it here would only make
  // the kernel allocate and zero every page of data nobody has written yet.
  ring.header = ring.view.as<AudioRingHeader>();
  ring.data = ring.view.bytes() + AUDIO_RING_HEADER;
  ring.header->produced_event = ring.produced;
  ring.header->consumed_event = ring.consumed;
  return true;
}

// Unmaps before the assignment lets go of the handles; header and data become null with it.
void release_audio_ring(MappedAudioRing& ring) {
  ring.view.reset();
  ring = MappedAudioRing{};
}

PictureRingView picture_view(const MappedVideoRing& ring) {
  PictureRingView view;
  view.header = ring.header;
  std::copy(std::begin(ring.slots), std::end(ring.slots), view.slots);
  view.slot_count = ring.slot_count;
  view.produced = ring.produced;
  view.consumed = ring.consumed;
  return view;
}

PcmRingView pcm_view(const MappedAudioRing& ring) { return {ring.header, ring.data, ring.produced, ring.consumed}; }

std::vector<kplat::Handle> ring_handles(const MappedVideoRing& video, const MappedAudioRing& audio) {
  std::vector<kplat::Handle> handles;
  for (kplat::Handle h : {video.mapping.get(), video.produced.get(), video.consumed.get(), audio.mapping.get(),
                          audio.produced.get(), audio.consumed.get()})
    if (h != kplat::kNoHandle) handles.push_back(h);
  return handles;
}

kplat::MappedView map_handed_ring(kplat::Handle mapping, uint64_t minimum) {
  if (mapping == kplat::kNoHandle) return {};
  const int64_t size = kplat::shm_size(mapping);
  // The sign is tested before the cast: as an unsigned number, -1 would pass for a huge size.
  if (size < 0 || static_cast<uint64_t>(size) < minimum) return {};
  return kplat::MappedView(mapping, 0, static_cast<uint64_t>(size));
}

}  // namespace kestrova
