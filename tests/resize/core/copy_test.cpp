// Byte copy, element moves, fills and the aligned allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "resize/resize_internal.h"
#include "resize/utilities.h"

namespace kresize_test {
namespace {

using namespace kresize;

// The generator is seeded by the caller, so a failing length and offset give the same bytes on
// every run. Each byte is the low eight bits of one draw.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Copies `length` bytes between the given alignments and checks every byte of
// the destination block (nothing written outside the range).
void check_copy(int32_t length, int srcOffset, int dstOffset, CacheSizeLookup cache) {
  // The 64 spare bytes leave room for the offsets and for guard bytes around the copy. With
  // dstOffset 13, the destination has 13 bytes of 0x5A before the range and 51 after it, and the
  // comparison of whole blocks covers them too.
  auto src = random_bytes(size_t(length) + 64, uint32_t(length));
  std::vector<uint8_t> dst(size_t(length) + 64, 0x5A), expected = dst;
  std::memcpy(expected.data() + dstOffset, src.data() + srcOffset, size_t(length));
  byte_copy_kernel(src.data() + srcOffset, dst.data() + dstOffset, length, cache);
  ASSERT_TRUE(dst == expected) << length << " " << srcOffset << " " << dstOffset;
}

int64_t no_cache() { return 0; }
// Shared by the tests of this file that pass cache_1mib, so each of them sets it to zero before
// its first copy or fill.
int calls = 0;
int64_t cache_1mib() {
  ++calls;
  return 1 << 20;
}

TEST(ByteCopy, EqualsMemcpyOverLengthsAndAlignments) {
  for (int32_t length = 1; length <= 300; ++length)
    for (int s : {0, 1, 4, 7, 15})
      for (int d : {0, 3, 8, 13}) check_copy(length, s, d, no_cache);
  // 0x20000 is 131072 bytes. Adding 17 leaves a tail that is not a multiple of 16, and 65535 is
  // one byte short of 64 KiB.
  for (int32_t length : {4096, 65535, 0x20000, 0x20000 + 17})
    for (int s : {0, 5}) check_copy(length, s, 9, no_cache);
}

TEST(ByteCopy, StreamingPathEqualsMemcpy) {
  // With a 1 MiB cache, copies from 512 KiB on stream with non-temporal stores.
  calls = 0;
  // 0x80000 - 64 lies just below the 512 KiB threshold and 0x80000 + 15 just above it with an odd
  // tail. The other two, 8 MiB and 3 MiB + 77, lie well beyond it.
  for (int32_t length : {0x80000 - 64, 0x80000 + 15, 8 << 20, (3 << 20) + 77})
    for (int s : {0, 3})
      for (int d : {0, 11}) check_copy(length, s, d, cache_1mib);
  // Equal bytes alone would not show that the kernel asked for the cache size, so the count of
  // lookups is checked as well.
  EXPECT_GT(calls, 0);
}

TEST(ByteCopy, Statuses) {
  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {};
  EXPECT_EQ(byte_copy_dispatch(a, b, 3), STATUS_OK);
  // The last of the three bytes arrives and the fourth stays zero, so a length of 3 must not be
  // rounded up to a whole 32-bit element.
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(byte_copy_dispatch(a, b, 0), STATUS_BAD_SIZE);
  EXPECT_EQ(byte_copy_dispatch(a, b, -4), STATUS_BAD_SIZE);
  EXPECT_EQ(byte_copy_dispatch(nullptr, b, 4), STATUS_NULL_POINTER);
  EXPECT_EQ(byte_copy_dispatch(a, nullptr, 4), STATUS_NULL_POINTER);
  // The count here is in 32-bit elements, not bytes: a count of 1 moves four bytes, which also
  // replaces the zero left in b[3].
  EXPECT_EQ(copy_32bit_bytewise(a, b, 1), STATUS_OK);
  EXPECT_EQ(0, std::memcmp(a, b, 4));
}

TEST(ElementMoves, OverlappingRangesEqualMemmove) {
  // The furthest range starts at element 21 and holds 100 elements of 4 bytes, so it ends at byte
  // 484. The rest of the 600 bytes shows writes past the end.
  std::vector<uint8_t> base = random_bytes(600, 42);
  for (int32_t count : {1, 2, 3, 7, 8, 9, 31, 64, 100})
    for (int from = 0; from < 24; from += 3)
      for (int to = 0; to < 24; to += 5) {
        for (size_t width : {size_t(2), size_t(4)}) {
          std::vector<uint8_t> got = base, want = base;
          // memmove is defined for overlapping ranges, so it gives the right answer whether the
          // move goes up, goes down or stays in place (from and to both 0).
          std::memmove(want.data() + to * width, want.data() + from * width, count * width);
          int32_t status = width == 4 ? copy_32bit(got.data() + from * 4, got.data() + to * 4, count)
                                      : copy_16bit(got.data() + from * 2, got.data() + to * 2, count);
          ASSERT_EQ(status, STATUS_OK);
          ASSERT_TRUE(got == want) << count << " " << from << "->" << to << " x" << width;
        }
      }
  // The engine's use: shifting an array toward its own start.
  int32_t a[14];
  for (int i = 0; i < 14; ++i) a[i] = i * 10;
  // Elements 4 to 9 are both source and destination. Copying from the end would overwrite a[9]
  // before it was read for a[5]; the right result has a[9] = 130, the old a[13].
  ASSERT_EQ(copy_32bit(a + 4, a, 10), STATUS_OK);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], (i + 4) * 10);
  EXPECT_EQ(copy_16bit(a, a, 0), STATUS_BAD_SIZE);
  EXPECT_EQ(copy_32bit(nullptr, a, 1), STATUS_NULL_POINTER);
}

TEST(Fills, WriteExactlyTheElements) {
  for (int32_t count : {1, 2, 3, 5, 17, 64})
    for (int offset : {0, 2, 4, 6, 8, 14}) {
      // Sized for the wider fill: 64 elements of 8 bytes at offset 14 end at byte 526 of 544,
      // which leaves 18 guard bytes of 0xEE.
      std::vector<uint8_t> got(8 * 64 + 32, 0xEE), want = got;
      const uint32_t v32 = 0x11223344u;
      // Offsets 2, 6 and 14 are not multiples of 4, so the expected elements are written with
      // memcpy instead of through a uint32_t pointer.
      for (int32_t i = 0; i < count; ++i) std::memcpy(want.data() + offset + 4 * i, &v32, 4);
      ASSERT_EQ(fill_32bit_int(int32_t(v32), got.data() + offset, count), STATUS_OK);
      ASSERT_TRUE(got == want) << count << " " << offset;

      std::vector<uint8_t> got64(8 * 64 + 32, 0xEE), want64 = got64;
      const uint64_t v64 = 0x0102030405060708ull;
      for (int32_t i = 0; i < count; ++i) std::memcpy(want64.data() + offset + 8 * i, &v64, 8);
      ASSERT_EQ(fill_64bit(int64_t(v64), got64.data() + offset, count), STATUS_OK);
      ASSERT_TRUE(got64 == want64) << count << " " << offset;
    }
  float f = 1.5f;
  uint32_t out[3] = {}, bits;
  std::memcpy(&bits, &f, 4);
  ASSERT_EQ(fill_32bit_float(f, out, 2), STATUS_OK);
  // The float must arrive as its bit pattern, without conversion to an integer; out[2] shows that
  // a count of 2 stops after two elements.
  EXPECT_EQ(out[1], bits);
  EXPECT_EQ(out[2], 0u);
  EXPECT_EQ(fill_32bit_int(1, nullptr, 1), STATUS_NULL_POINTER);
  EXPECT_EQ(fill_64bit(1, out, 0), STATUS_BAD_SIZE);
}

TEST(Fills, LargeFillStreams) {
  // 262149 elements are 1048596 bytes, 20 more than the 1 MiB that cache_1mib reports. The start
  // at byte 2 also keeps the elements off 4-byte boundaries.
  const int32_t count = 0x40000 + 5;
  std::vector<uint8_t> got(size_t(count) * 4 + 16, 0);
  calls = 0;
  fill_32bit_kernel(0xA1B2C3D4u, got.data() + 2, count, cache_1mib);
  // One fill may ask for the cache size once, not once per block.
  EXPECT_EQ(calls, 1);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, got.data() + 2 + 4 * size_t(i), 4);
    ASSERT_EQ(v, 0xA1B2C3D4u) << i;
  }
  // Byte 0 lies before the fill and byte count * 4 + 2 is the first one after it; both must keep
  // their zero.
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[size_t(count) * 4 + 2], 0);
}

TEST(AlignedAllocator, AlignsAndRefuses) {
  EXPECT_EQ(aligned_malloc(0), nullptr);
  EXPECT_EQ(aligned_malloc(-5), nullptr);
  aligned_free(nullptr);
  // The sizes lie on both sides of the 32-byte alignment (31, 32, 33), because the address must be
  // a multiple of 32 even when the size is not.
  for (int32_t n : {1, 3, 31, 32, 33, 1000, 1 << 20}) {
    auto* p = static_cast<uint8_t*>(aligned_malloc(n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u) << n;
    std::memset(p, 0xCD, size_t(n));  // the whole block is usable
    aligned_free(p);
  }
}

}  // namespace
}  // namespace kresize_test
