// Worked examples of the engines and helpers, called directly.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "resize/super/super.h"
#include "resize/super/super_engines.h"
#include "test_support.h"

using namespace kresize;
using supertest::WorkBuffer;

namespace {

// 2 x 2 blocks of one channel with integer ratios 2 x 2, no edges.
template <class T, class Engine>
T block_2x2(Engine engine, std::array<T, 4> block) {
  const T src[4] = {block[0], block[1], block[2], block[3]};
  T dst = T(0);
  alignas(16) uint8_t buffer[64];
  engine({src, &dst, int32_t(2 * sizeof(T)), int32_t(sizeof(T)), 2, 1, 1, 0, 0, 0, 0, 0, 0, 2.0,
          2.0, 0.25, 1, buffer});
  return dst;
}

TEST(SuperEngineExamples, IntegerBlockAveragesRoundHalfUpForUnsigned) {
  EXPECT_EQ(block_2x2<uint8_t>(resize_super_8u_c1_int, {1, 2, 3, 4}), 3);
  struct Case {
    std::array<uint16_t, 4> block;
    uint16_t expected;
  };
  for (const Case& c : {Case{{65535, 65535, 65535, 65534}, 65535}, Case{{0, 0, 0, 2}, 1},
                        Case{{0, 0, 0, 1}, 0}, Case{{300, 301, 302, 303}, 302}})
    EXPECT_EQ(block_2x2<uint16_t>(resize_super_16u_c1_int, c.block), c.expected);
}

TEST(SuperEngineExamples, IntegerBlockAveragesRoundHalfAwayFromZeroForSigned) {
  struct Case {
    std::array<int16_t, 4> block;
    int16_t expected;
  };
  for (const Case& c : {Case{{0, 0, 0, 2}, 1}, Case{{0, 0, 0, -2}, -1}, Case{{0, 0, 0, 1}, 0},
                        Case{{0, 0, 0, -1}, 0}, Case{{-1, -1, -1, -2}, -1},
                        Case{{32767, 32767, 32767, 32766}, 32767}})
    EXPECT_EQ(block_2x2<int16_t>(resize_super_16s_c1_int, c.block), c.expected)
        << c.block[3];
}

TEST(SuperEngineExamples, FloatBlocksAreNotRounded) {
  EXPECT_EQ(block_2x2<float>(resize_super_32f_c1_int, {1, 2, 3, 4}), 2.5f);
  EXPECT_EQ(block_2x2<float>(resize_super_32f_c1_int, {-1, -2, -3, -4}), -2.5f);
  // The kernel sums columns first: (1e8 + -1e8) + (1 + 1).
  EXPECT_EQ(block_2x2<float>(resize_super_32f_c1_int, {1e8f, 1, -1e8f, 1}), 0.5f);
}

TEST(SuperEngineExamples, FourChannelBlockKeepsChannelsApart) {
  const uint8_t src[16] = {1, 10, 0, 255, 2, 20, 0, 255, 3, 30, 1, 0, 4, 40, 1, 0};
  uint8_t dst[4] = {};
  alignas(16) uint8_t buffer[64];
  resize_super_8u_c4_int({src, dst, 8, 4, 2, 1, 1, 0, 0, 0, 0, 0, 0, 2.0, 2.0, 0.25, 4, buffer});
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[1], 25);
  EXPECT_EQ(dst[2], 1);    // 0.5 rounds up
  EXPECT_EQ(dst[3], 128);  // alpha averaged like the colours: 127.5 up
}

// Full-range blocks of 256 x 256 still sum exactly in 32 bits.
TEST(SuperEngineExamples, LargestExactSixteenBitBlocks) {
  const int32_t n = 256;
  std::vector<uint16_t> u(n * n, 65535);
  std::vector<int16_t> lo(n * n, -32768), hi(n * n, 32767);
  alignas(16) uint8_t buffer[4 * n + 16];
  uint16_t du = 0;
  int16_t dlo = 0, dhi = 0;
  const double af = (1.0 / 256) * (1.0 / 256);
  resize_super_16u_c1_int({u.data(), &du, 2 * n, 2, n, 1, 1, 0, 0, 0, 0, 0, 0, 256, 256, af, 1,
                           buffer});
  resize_super_16s_c1_int({lo.data(), &dlo, 2 * n, 2, n, 1, 1, 0, 0, 0, 0, 0, 0, 256, 256, af, 1,
                           buffer});
  resize_super_16s_c1_int({hi.data(), &dhi, 2 * n, 2, n, 1, 1, 0, 0, 0, 0, 0, 0, 256, 256, af, 1,
                           buffer});
  EXPECT_EQ(du, 65535);
  EXPECT_EQ(dlo, -32768);
  EXPECT_EQ(dhi, 32767);
}

TEST(SuperEngineExamples, FractionalOneAndAHalfColumns) {
  // Factors 2/3 and 1: pixel 0 = e0 + e1/2, pixel 1 = e1/2 + e2.
  alignas(16) uint8_t buffer[64];
  const uint16_t u[3] = {1000, 40000, 65535};
  uint16_t du[2] = {};
  resize_super_16u_c1({u, du, 6, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 1.5, 1.0, 2.0 / 3.0, 1, buffer});
  EXPECT_EQ(du[0], 14000);
  EXPECT_EQ(du[1], 57023);
  const int16_t s[3] = {-1000, 40, -32768};
  int16_t ds[2] = {};
  resize_super_16s_c1({s, ds, 6, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 1.5, 1.0, 2.0 / 3.0, 1, buffer});
  EXPECT_EQ(ds[0], -653);
  EXPECT_EQ(ds[1], -21832);
}

TEST(SuperEngineExamples, RatioOneWithFractionalStartBlendsNeighbours) {
  // Window column 0 covered on its right quarter: each output takes 1/4 of
  // one source pixel and 3/4 of the next.
  const uint8_t src[5] = {0, 100, 200, 40, 40};
  uint8_t dst[4] = {};
  alignas(16) uint8_t buffer[64];
  resize_super_8u_c1({src, dst, 5, 4, 5, 4, 1, 0, 0, 0, 0, 0.25, 0, 1.0, 1.0, 1.0, 1, buffer});
  EXPECT_EQ(dst[0], 75);   // 0/4 + 300/4
  EXPECT_EQ(dst[1], 175);  // 100/4 + 600/4
  EXPECT_EQ(dst[2], 80);   // 200/4 + 120/4
  EXPECT_EQ(dst[3], 40);
}

TEST(SuperEngineExamples, NanSpreadsOnlyWhereItIsCovered) {
  // xRatio 2 from a half-covered column 0: pixel 0 takes columns 0 (half),
  // 1 and 2 (half); pixel 1 takes columns 2 (half), 3 and 4 (half).
  float src[6] = {1, 1, 1, 1, 1, 1};
  src[1] = std::numeric_limits<float>::quiet_NaN();
  float dst[2] = {};
  alignas(16) uint8_t buffer[64];
  resize_super_32f_c1({src, dst, 24, 8, 6, 2, 1, 0, 0, 0, 0, 0.5, 0, 2.0, 1.0, 0.5, 1, buffer});
  EXPECT_TRUE(std::isnan(dst[0]));
  EXPECT_EQ(dst[1], 1.0f);
}

TEST(SuperEngineExamples, PadRowRepeatsFirstAndLastEntries) {
  uint32_t row[8] = {5, 6, 7, 0, 0, 0, 0, 0};
  super_pad_row_c1(row, 3, 2, 3);
  EXPECT_EQ(std::vector<uint32_t>(row, row + 8), (std::vector<uint32_t>{5, 5, 5, 6, 7, 7, 7, 7}));
  uint32_t same[3] = {5, 6, 7};
  super_pad_row_c1(same, 3, 0, 0);
  EXPECT_EQ(std::vector<uint32_t>(same, same + 3), (std::vector<uint32_t>{5, 6, 7}));
  uint32_t one[4] = {5, 6, 7, 9};
  super_pad_row_c1(one, 3, 1, 0);
  EXPECT_EQ(std::vector<uint32_t>(one, one + 4), (std::vector<uint32_t>{5, 5, 6, 7}));

  // Three channels at stride 4: the fourth value is neither moved nor copied.
  uint32_t c3[12] = {1, 2, 3, 99, 4, 5, 6, 98, 0, 0, 0, 97};
  super_pad_row_c3(c3, 2, 1, 0, 4);
  EXPECT_EQ(std::vector<uint32_t>(c3, c3 + 12),
            (std::vector<uint32_t>{1, 2, 3, 99, 1, 2, 3, 98, 4, 5, 6, 97}));
}

TEST(SuperEngineExamples, ColumnSumsOverwriteAndStopAtTheWidth) {
  const int32_t width = 11, rows = 3;
  std::vector<uint8_t> src(width * rows);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(200 + i);
  alignas(16) uint32_t out[12];
  std::fill(out, out + 12, 12345u);
  super_colsum_8u_c1(src.data(), width, width, rows, out);
  for (int32_t c = 0; c < width; ++c)
    EXPECT_EQ(out[c], uint32_t(src[c] + src[width + c] + src[2 * width + c]));
  EXPECT_EQ(out[11], 12345u);

  // Three channels at stride 4 leave the fourth value of each entry alone.
  const uint8_t px[2 * 4 * 2] = {1, 2, 3, 200, 4, 5, 6, 200, 7, 8, 9, 200, 10, 11, 12, 200};
  alignas(16) uint32_t sums[8] = {0, 0, 0, 77, 0, 0, 0, 77};
  super_colsum_8u_c3(px, 8, 2, 2, sums, 4);
  EXPECT_EQ(std::vector<uint32_t>(sums, sums + 8),
            (std::vector<uint32_t>{8, 10, 12, 77, 14, 16, 18, 77}));
}

TEST(SuperEngineExamples, PowerOfTwoKernels) {
  EXPECT_EQ(super_ratio_map[2], 0);
  EXPECT_EQ(super_ratio_map[16], 3);
  EXPECT_EQ(super_ratio_map[3], -1);

  // 4 x 2 (entry 1): column sums 10, 12, ... 24; blocks 52 and 84.
  float src[16];
  for (int i = 0; i < 16; ++i) src[i] = float(i + 1);
  float dst[2] = {};
  alignas(16) float buffer[8];
  super_pow2_table[super_ratio_map[4] + 4 * super_ratio_map[2]](src, dst, 32, 8, 8, 1, 0.125,
                                                                buffer);
  EXPECT_EQ(dst[0], 6.5f);
  EXPECT_EQ(dst[1], 10.5f);

  // 4 x 4 over 9 columns: two outputs, the ninth column is never read.
  float wide[4 * 9];
  for (int i = 0; i < 36; ++i) wide[i] = (i % 9 == 8) ? std::nanf("") : 2.0f;
  float out[3] = {-1, -1, -1};
  super_pow2_32f_c1_k5(wide, out, 36, 12, 9, 1, 0.0, nullptr);
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(out[2], -1.0f);
}

TEST(SuperEngineExamples, EqualPowerOfTwoRatiosScaleByTheirOwnConstant) {
  // areaFactor a hair off 1/64 (a factor within 1e-7 of 1/8) changes nothing.
  std::vector<float> src(8 * 8, 3.0f);
  float a = 0, b = 0;
  alignas(16) uint8_t buffer[64];
  resize_super_32f_c1_int({src.data(), &a, 32, 4, 8, 1, 1, 0, 0, 0, 0, 0, 0, 8, 8, 1.0 / 64, 1,
                           buffer});
  resize_super_32f_c1_int({src.data(), &b, 32, 4, 8, 1, 1, 0, 0, 0, 0, 0, 0, 8, 8,
                           1.0 / 64 + 1e-9, 1, buffer});
  EXPECT_EQ(a, 3.0f);
  EXPECT_EQ(b, 3.0f);
}

// Sums rounded just past the element range keep the extreme value instead
// of wrapping to the other end.
TEST(SuperEngineExamples, ConversionSaturates) {
  EXPECT_EQ(super::store_scaled<uint16_t>(65535.6, 1.0), 65535);
  EXPECT_EQ(super::store_scaled<uint8_t>(255.7, 1.0), 255);
  EXPECT_EQ(super::store_scaled<int16_t>(32767.6, 1.0), 32767);
  EXPECT_EQ(super::store_scaled<int16_t>(-32768.6, 1.0), -32768);
  EXPECT_EQ(super::store_scaled<int16_t>(-0.5, 1.0), -1);
  EXPECT_EQ(super::store_scaled<int16_t>(0.0, 1.0), 0);
  EXPECT_EQ(super::store_scaled<uint8_t>(2.5, 1.0), 3);
}

// The integer store of power-of-two averages gives what the double-precision
// rule gives, for every shift and sums up to the 32-bit limit.
TEST(SuperEngineExamples, PowerOfTwoStoreMatchesTheDoubleRule) {
  std::mt19937 rng(7);
  for (int32_t shift = 0; shift <= 32; ++shift) {
    const double af = std::ldexp(1.0, -shift);
    std::vector<uint32_t> sums = {0, 1, 0xffffffffu, 0xfffffffeu, 0x7fffffffu, 0x80000000u};
    for (int i = 0; i < 200; ++i) sums.push_back(rng() >> (rng() % 32));
    for (uint32_t k = 1; k < 4; ++k) sums.push_back(uint32_t((uint64_t(k) << shift) >> 1));
    std::vector<uint16_t> fast(sums.size());
    std::vector<uint8_t> fast8(sums.size());
    super::store_row(fast.data(), sums.data(), int32_t(sums.size()), 1, 1, af);
    super::store_row(fast8.data(), sums.data(), int32_t(sums.size()), 1, 1, af);
    for (size_t i = 0; i < sums.size(); ++i) {
      ASSERT_EQ(fast[i], super::store_scaled<uint16_t>(double(sums[i]), af)) << sums[i] << " " << shift;
      ASSERT_EQ(fast8[i], super::store_scaled<uint8_t>(double(sums[i]), af)) << sums[i] << " " << shift;
    }
  }
}

}  // namespace
