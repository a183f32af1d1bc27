// Every resize runs in a work buffer of exactly the reported size, on
// pictures and buffers allocated to their exact size: under the sanitizer
// pass any read or write past them fails the run.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "layouts.h"
#include "resize/utilities.h"
#include "linear_model.h"

namespace kresize_test {
namespace {

using namespace kresize;

TEST(ResizeExactBuffers, LinearSweepInExactBuffers) {
  // A fixed seed makes the sweep repeatable; the traced index i then identifies the failing case.
  std::mt19937 rng(99);
  for (int i = 0; i < 1500; ++i) {
    SweepCase c = make_case(rng);
    SCOPED_TRACE(i);
    check_linear_case(c, uint32_t(i) + 7, false);
    // A fatal assertion in the helper returns only from the helper. Without this line the sweep
    // would go on and repeat the failure for many more cases.
    if (HasFatalFailure()) return;
  }
}

// Nearest neighbour and the edge flags: only dstRoi may change.
TEST(ResizeExactBuffers, NearestAndEdgeFlagsStayInsideTheRegion) {
  std::mt19937 rng(100);
  const uint32_t words[] = {INTERP_NEAREST, INTERP_NEAREST | RESIZE_ANTIALIAS,
                            INTERP_LINEAR | RESIZE_EDGE_BLEND,
                            INTERP_LINEAR | RESIZE_EDGE_COVERAGE,
                            INTERP_NEAREST | RESIZE_EDGE_BLEND};
  for (int i = 0; i < 1500; ++i) {
    SweepCase c = make_case(rng);
    // Replaces only the interpolation of the drawn case and keeps its sizes, regions, padding and
    // row order. With i % 5, each of the five words gets 300 of the 1500 cases.
    c.call.interpolation = words[i % 5];
    Picture src(c.srcWidth, c.srcHeight, c.srcPadding, c.srcBottomUp);
    src.fill_random(uint32_t(i));
    Picture dst(c.dstWidth, c.dstHeight, c.dstPadding, c.dstBottomUp);
    dst.fill_random(uint32_t(i) + 1);
    const Picture before = dst;
    const ExactRun run =
        run_in_exact_buffer(src, dst, c.call, c.call.interpolation, c.bufferOffset);
    // The test is for zero or more instead of STATUS_OK, because antialiased nearest already gets
    // the STATUS_ANTIALIAS_IGNORED warning from the size call.
    ASSERT_GE(run.sizeStatus, 0);
    const int32_t status = run.status;
    // Nothing to do is a valid outcome for a random case, whose mapped source may miss the
    // destination region; the pixels outside the region are checked all the same.
    ASSERT_TRUE(status == STATUS_OK || status == STATUS_NOTHING_TO_DO ||
                status == STATUS_ANTIALIAS_IGNORED)
        << status;
    ASSERT_NO_FATAL_FAILURE(check_outside_unchanged(dst, before, c.call.dstRoi)) << i;
  }
}

TEST(ResizeExactBuffers, NearestIndexOnTheLastRowStaysInside) {
  // The numbers put a row centre just past the source. Row 49 has its centre at 49.5, and 49.5 /
  // 0.499999999999 is about 99.0000000002. Its whole part 99 is one more than the last source row
  // 98, so the index has to be held to 98 or the read leaves the picture.
  Picture src(3, 99), dst(3, 60);
  src.fill_random(1);
  ResizeRect s{0, 0, 3, 99}, d{0, 0, 3, 60};
  int32_t size = 0;
  ASSERT_EQ(resize_buffer_size_dispatch(s, d, 4, INTERP_NEAREST, &size), STATUS_OK);
  ExactBuffer buffer(size, 0);
  EXPECT_EQ(resize_8u_c4_dispatch(src.origin(), 3, 99, src.step, s, dst.origin(), dst.step, d, 1,
                                  0.499999999999, 0, 0, INTERP_NEAREST, buffer.start),
            STATUS_OK);
}

TEST(ResizeExactBuffers, EveryTypeAndLayout) {
  check_layout_cases<uint8_t>(25, 11);
  check_layout_cases<uint16_t>(25, 12);
  check_layout_cases<int16_t>(25, 13);
  check_layout_cases<float>(25, 14);
}

// 256 KiB is 262144 bytes, so the length 0x40000 + 33 used below lies just above the whole cache
// and 0x20000 + 1 just above half of it.
int64_t cache_256k() { return 256 << 10; }

TEST(ResizeExactBuffers, CopiesStayInsideTheirRanges) {
  std::mt19937 rng(5);
  for (int32_t length : {1, 3, 4, 5, 15, 16, 17, 63, 64, 65, 127, 1000, 0x20000 + 1, 0x40000 + 33}) {
    for (int32_t shift = 0; shift < 16; shift += 5) {
      // Both ranges end on the last byte of their blocks, so that even one byte too many leaves
      // the allocation. With shift 5 the source starts at byte 5 and the destination at byte 10,
      // which also varies their alignments against each other.
      std::unique_ptr<uint8_t[]> src(new uint8_t[size_t(length) + shift]);
      std::unique_ptr<uint8_t[]> dst(new uint8_t[size_t(length) + 15 - shift]);
      for (int32_t i = 0; i < length + shift; ++i) src[i] = uint8_t(rng());
      uint8_t* d = dst.get() + 15 - shift;
      byte_copy_kernel(src.get() + shift, d, length, cache_256k);
      ASSERT_EQ(0, std::memcmp(d, src.get() + shift, size_t(length))) << length;
      // Moves within one exact block, both directions, and a fill.
      if (length >= 2) {
        // Moves down from shift to 0, while the 32-bit move below goes up from 0 to shift. Both
        // come after the comparison above because they overwrite the source, and length / 2 drops
        // an odd last byte.
        ASSERT_EQ(copy_16bit(src.get() + shift, src.get(), length / 2), STATUS_OK);
      }
      if (length >= 4) {
        ASSERT_EQ(copy_32bit(src.get(), src.get() + shift, length / 4), STATUS_OK);
        ASSERT_EQ(fill_32bit_int(7, d, length / 4), STATUS_OK);
      }
    }
  }
}

TEST(ResizeExactBuffers, AllocatorBlocksAreFullyUsable) {
  for (int32_t n = 1; n < 300; n += 7) {
    auto* p = static_cast<uint8_t*>(aligned_malloc(n));
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, size_t(n));
    aligned_free(p);
  }
}

}  // namespace
}  // namespace kresize_test
