/*
 * Checks first the plan that divides a ring's mapping into views, which is arithmetic alone, then
 * the rings and control block created in shared memory. The plan gives each slot a view and an
 * offset inside it; the two must add up to the slot's fixed place in the mapping, 1216 + i *
 * stride. The creation tests compare mapping sizes, pointer distances and header fields with the
 * same layout.
 */
#include <gtest/gtest.h>

#include "shm_rings.h"

using namespace kestrova;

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
  // With a single view starting at the mapping's beginning, a slot's offset in the view equals its
  // offset in the mapping.
  for (const auto& c : single) {
    RingViewPlan plan = plan_ring_views(c.slots, c.stride);
    ASSERT_EQ(plan.views.size(), 1u) << c.slots << " x " << c.stride;
    EXPECT_EQ(plan.views[0].length, c.slots * c.stride + VIDEO_RING_OVERHEAD);
    for (int32_t i = 0; i < c.slots; ++i) EXPECT_EQ(plan.slot_in_view[i], 1216 + i * c.stride);
  }
}

// The stride is 8192 * 4096 * 4 + 16 = 134217744, so slot 2 starts at 1216 + 2 * stride =
// 268436704. The 64 KiB boundary below it is 268435456, where the second view begins; slot 2
// therefore lies 1248 bytes into that view, and the view is 1248 bytes longer than its two slots.
TEST(RingViews, LargePicturesSplitAtA64KiBBoundary) {
  const uint64_t stride = slot_size_for_picture(8192, 4096);
  RingViewPlan plan = plan_ring_views(4, stride);
  ASSERT_EQ(plan.views.size(), 2u);
  EXPECT_EQ(plan.slots_per_view, 2);
  EXPECT_EQ(plan.extra_views, 1);
  EXPECT_EQ(plan.views[0].offset, 0u);
  EXPECT_EQ(plan.views[0].length, 1216 + 2 * stride);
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
  EXPECT_EQ(kplat::shm_size(ring.mapping), static_cast<int64_t>(16 * stride + 1248));
  EXPECT_EQ(ring.slots[3] - reinterpret_cast<uint8_t*>(ring.header), static_cast<ptrdiff_t>(1216 + 3 * stride));
  ring.slots[15][stride - 1] = 7;  // the last slot's tail lies inside the mapping
  release_video_ring(ring);
  EXPECT_EQ(ring.header, nullptr);
  // The ring released above is passed in again, so a refused slot count is what makes this call
  // fail.
  EXPECT_FALSE(create_video_ring(ring, 3, stride));  // not a power of two
}

TEST(RingCreation, AudioRingAndControlBlock) {
  MappedAudioRing audio;
  ASSERT_TRUE(create_audio_ring(audio));
  // 32 bytes of header and 1048576 bytes of data.
  EXPECT_EQ(kplat::shm_size(audio.mapping), 1048608);
  EXPECT_EQ(audio.data - reinterpret_cast<uint8_t*>(audio.header), 32);
  EXPECT_EQ(audio.header->produced_event, audio.produced);
  release_audio_ring(audio);

  MappedControlBlock block;
  ASSERT_TRUE(create_control_block(block, MODE_FEED));
  EXPECT_EQ(block.block->block_size, 6228);
  EXPECT_EQ(block.block->mode, MODE_FEED);
  EXPECT_EQ(block.block->exit_status, -1);
  EXPECT_EQ(block.block->seek_request, 0);
  release_control_block(block);
}
