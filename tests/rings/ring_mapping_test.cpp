// Creation and mapping of the picture and PCM rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ring_mapping.h"

using namespace kestrova;

// One view maps the header and all slots, so a slot's place in the view equals its place in the
// mapping, starting 1216 bytes in.
TEST(RingViews, OneViewUpToTheLimitAndWhenNoExtraViewFits) {
  struct Case {
    int32_t slots;
    uint64_t stride;
  } single[] = {
      {16, slot_size_for_picture(1280, 720)},
      {8, slot_size_for_picture(1920, 1080)},
      {8, 35999999},                    // above the limit with N = 8 (< 9000000 pixels): E = 0
      {4, RING_VIEW_LIMIT / 2 - 4096},  // N = 4 below half the limit: E = 0
  };
  for (const auto& c : single) {
    RingViewPlan plan = plan_ring_views(c.slots, c.stride);
    ASSERT_EQ(plan.views.size(), 1u) << c.slots << " x " << c.stride;
    EXPECT_EQ(plan.views[0].length, c.slots * c.stride + VIDEO_RING_OVERHEAD);
    for (int32_t i = 0; i < c.slots; ++i) EXPECT_EQ(plan.slot_in_view[i], 1216 + i * c.stride);
  }
}

// Two views of two slots each: the first starts at the header, the second at the 64 KiB boundary
// below slot 2. Slots 2 and 3 are therefore addressed from a different base than slots 0 and 1.
TEST(RingViews, LargePicturesSplitAtA64KiBBoundary) {
  const uint64_t stride = slot_size_for_picture(8192, 4096);
  RingViewPlan plan = plan_ring_views(4, stride);
  ASSERT_EQ(plan.views.size(), 2u);
  EXPECT_EQ(plan.slots_per_view, 2);
  EXPECT_EQ(plan.extra_views, 1);
  EXPECT_EQ(plan.views[0].offset, 0u);
  EXPECT_EQ(plan.views[0].length, 1216 + 2 * stride);
  // o is where slot 2 starts. It lies 1248 bytes past a multiple of 65536, so the second view
  // starts at o - 1248 and slot 2 sits 1248 bytes into it. The view's length runs to the end of
  // slot 3.
  const uint64_t o = 1216 + 2 * stride;
  EXPECT_EQ(o % 65536, 1248u);
  EXPECT_EQ(plan.views[1].offset, o - 1248);
  EXPECT_EQ(plan.views[1].length, 2 * stride + 1248);
  EXPECT_EQ(plan.slot_view[2], 1);
  EXPECT_EQ(plan.slot_in_view[2], 1248u);
  EXPECT_EQ(plan.slot_view[3], 1);
  EXPECT_EQ(plan.slot_in_view[3], 1248u + stride);
  // Every slot resolves to its mapping offset.
  for (int i = 0; i < 4; ++i) {
    // For slot 2 this is (o - 1248) + 1248 = 1216 + 2 * stride.
    EXPECT_EQ(plan.views[plan.slot_view[i]].offset + plan.slot_in_view[i], 1216 + i * stride) << i;
  }
}

TEST(RingCreation, VideoRingHeaderEventsAndSlots) {
  MappedVideoRing ring;
  const uint64_t stride = slot_size_for_picture(64, 48);
  ASSERT_TRUE(create_video_ring(ring, 16, stride));
  EXPECT_EQ(ring.header->slot_count, 16);
  EXPECT_EQ(ring.header->produced_event, ring.produced);
  EXPECT_EQ(ring.header->consumed_event, ring.consumed);
  EXPECT_GE(ring.produced, 3);
  // The 1248 bytes beyond the slots are 1216 in front of slot 0 and 32 behind the last slot.
  EXPECT_EQ(kplat::shm_size(ring.mapping), static_cast<int64_t>(16 * stride + 1248));
  EXPECT_EQ(ring.slots[3] - reinterpret_cast<uint8_t*>(ring.header), static_cast<ptrdiff_t>(1216 + 3 * stride));
  ring.slots[15][stride - 1] = 7;  // the last slot's tail lies inside the mapping
  release_video_ring(ring);
  EXPECT_EQ(ring.header, nullptr);
  EXPECT_FALSE(create_video_ring(ring, 3, stride));  // not a power of two
}

TEST(RingCreation, AudioRingHeaderAndData) {
  MappedAudioRing audio;
  ASSERT_TRUE(create_audio_ring(audio));
  // The size is a 32-byte header plus 1048576 bytes (1 MiB) of data.
  EXPECT_EQ(kplat::shm_size(audio.mapping), 1048608);
  EXPECT_EQ(audio.data - reinterpret_cast<uint8_t*>(audio.header), 32);
  EXPECT_EQ(audio.header->produced_event, audio.produced);
  // Nothing is cleared explicitly: the new mapping must read all zero but
  // for the two events.
  EXPECT_EQ(audio.header->filled, 0);
  EXPECT_EQ(audio.header->end_of_stream, 0);
  EXPECT_EQ(audio.header->reader_count, 0);
  EXPECT_TRUE(std::all_of(audio.data, audio.data + AUDIO_RING_DATA, [](uint8_t b) { return b == 0; }));
  release_audio_ring(audio);
  EXPECT_EQ(audio.header, nullptr);
  EXPECT_EQ(audio.mapping, kplat::kNoHandle);
}

// A child maps a ring by its number and sees the creator's slots and events.
TEST(RingCreation, AHandedRingShowsTheCreatorsLayout) {
  MappedVideoRing video;
  const uint64_t stride = slot_size_for_picture(32, 16);
  ASSERT_TRUE(create_video_ring(video, 8, stride));
  // The second argument is a least size, not a length to map: the view returned covers the full
  // mapping.
  const kplat::MappedView whole = map_handed_ring(video.mapping, VIDEO_RING_OVERHEAD);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.length(), video_ring_mapping_size(8, stride));
  // The child side gets only an address, a slot count and a stride, so the handles compared below
  // have to come from the mapped memory.
  const PictureRingView child = whole_picture_ring(whole.data(), 8, stride);
  const PictureRingView parent = picture_view(video);
  EXPECT_EQ(child.produced, parent.produced);
  EXPECT_EQ(child.consumed, parent.consumed);
  // The first and last byte of each slot get distinct non-zero values, 1 to 8 and 101 to 108, so a
  // wrong stride or memory that is not shared shows up.
  for (int i = 0; i < 8; ++i) {
    parent.slots[i][0] = static_cast<uint8_t>(i + 1);
    parent.slots[i][stride - 1] = static_cast<uint8_t>(i + 101);
    EXPECT_EQ(child.slots[i][0], i + 1) << i;
    EXPECT_EQ(child.slots[i][stride - 1], i + 101) << i;
  }
  MappedAudioRing audio;
  ASSERT_TRUE(create_audio_ring(audio));
  const kplat::MappedView pcm_whole = map_handed_ring(audio.mapping, AUDIO_RING_MAPPING);
  const PcmRingView pcm = whole_pcm_ring(pcm_whole.data());
  EXPECT_EQ(pcm.produced, audio.produced);
  EXPECT_EQ(pcm.consumed, audio.consumed);
  EXPECT_EQ(pcm.data - static_cast<uint8_t*>(pcm_whole.data()), AUDIO_RING_HEADER);
  // Vector equality also fixes the order: mapping, produced, consumed, with the video ring first.
  EXPECT_EQ(ring_handles(video, audio), (std::vector<kplat::Handle>{video.mapping, video.produced, video.consumed,
                                                                      audio.mapping, audio.produced, audio.consumed}));

  // What is no mapping or too small for the ring is not mapped.
  EXPECT_FALSE(map_handed_ring(kplat::kNoHandle, 1));
  EXPECT_FALSE(map_handed_ring(video.produced, 1));
  // One byte more than the ring's size must already be refused.
  EXPECT_FALSE(map_handed_ring(audio.mapping, AUDIO_RING_MAPPING + 1));
}
