/*
 * Creates a control block, checks its starting values through the mapping, then checks that
 * releasing it clears both the pointer and the handle.
 */
#include <gtest/gtest.h>

#include "shm_rings.h"

using namespace kestrova;

TEST(ControlBlockCreation, ZeroedWithItsSizeModeAndStatus) {
  MappedControlBlock block;
  ASSERT_TRUE(create_control_block(block, MODE_FEED));
  EXPECT_EQ(block.block->block_size, 6228);
  EXPECT_EQ(block.block->mode, MODE_FEED);
  EXPECT_EQ(block.block->exit_status, -1);
  EXPECT_EQ(block.block->seek_request, 0);
  release_control_block(block);
  EXPECT_EQ(block.block, nullptr);
  EXPECT_EQ(block.mapping, kplat::kNoHandle);
}
