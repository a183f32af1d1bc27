/*
 * Checks the size arithmetic for picture slots and ring mappings, and the byte layout of the seek
 * target inside the control block.
 */
#include <gtest/gtest.h>

#include "decoder_shm.h"

using namespace kestrova;

// The cases sit on both sides of each step: 1920 x 1080 is 2073600 pixels and gets 8 slots, one
// row less gets 16; 3000 x 3000 is 9000000 and gets 4, one column less gets 8.
TEST(Records, SlotCountFollowsThePictureSize) {
  struct Case {
    int64_t width, height;
    int32_t slots;
  } cases[] = {{1920, 1080, 8}, {1920, 1079, 16}, {3000, 3000, 4}, {1280, 720, 16},
               {2999, 3000, 8}, {1, 1, 16},       {8192, 4096, 4}};
  for (const auto& c : cases) EXPECT_EQ(slot_count_for_picture(c.width, c.height), c.slots) << c.width << "x" << c.height;
}

TEST(Records, SizesAreComputedIn64Bits) {
  // 40000 x 40000 x 4 overflows 32 bits.
  EXPECT_EQ(slot_size_for_picture(40000, 40000), 6400000016ull);
  EXPECT_EQ(video_ring_mapping_size(16, slot_size_for_picture(1280, 720)), 16ull * (1280 * 720 * 4 + 16) + 1248);
}

// Offset 6156 is a multiple of 4 but not of 8, so the 64-bit value is misaligned even in an
// aligned block. Its lowest byte comes first.
TEST(Records, SeekTargetIsReadAndWrittenUnaligned) {
  alignas(8) static ControlBlock block{};
  write_seek_target(block, 0x0102030405060708LL);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  EXPECT_EQ(bytes[6156], 0x08);
  EXPECT_EQ(bytes[6163], 0x01);
  EXPECT_EQ(read_seek_target(block), 0x0102030405060708LL);
}
