// The Lanczos row passes: SSE2 forms bit for bit against the scalar
// templates, the stores' rounding corners, and the elements each pass may
// touch.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "resize/lanczos_rows.h"

namespace kresize_test {
namespace {

using namespace kresize;

template <class T>
T random_sample(std::mt19937& rng) {
  if constexpr (std::is_same_v<T, float>) return std::uniform_real_distribution<float>(-50, 300)(rng);
  if constexpr (std::is_same_v<T, int16_t>) return T(int32_t(rng() % 65536) - 32768);
  return T(rng());
}

// Random weights around a Lanczos entry, some of them far off so that sums
// land outside the element range too.
std::vector<float> random_weights(std::mt19937& rng, size_t entries) {
  std::uniform_real_distribution<float> d(-0.3f, 1.2f);
  std::vector<float> w(6 * entries);
  for (auto& v : w) v = d(rng);
  return w;
}

template <class T>
bool same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
void check_sse2_against_scalar(uint32_t seed) {
  std::mt19937 rng(seed);
  const LanczosPassSet<T>& passes = lanczos_pass_set<T>;
  for (int32_t count = 1; count <= 13; ++count) {
    // Horizontal, four channels: taps of columns anywhere in a 40-pixel row.
    std::vector<T> row(40 * 4);
    for (auto& v : row) v = random_sample<T>(rng);
    std::vector<int32_t> idx(count);
    for (auto& c : idx) c = 4 * int32_t(2 + rng() % 35);
    const std::vector<float> cw = random_weights(rng, size_t(count));
    alignas(16) float simd[13 * 4 + 4], scalar[13 * 4 + 4];
    for (int k = 0; k < 13 * 4 + 4; ++k) simd[k] = scalar[k] = -99.0f;
    passes.horizontal4(row.data(), idx.data(), cw.data(), simd, count);
    lanczos_hpass_scalar<T, float, 4>(row.data(), 4, idx.data(), cw.data(), scalar, count);
    for (int k = 0; k < 13 * 4 + 4; ++k) ASSERT_TRUE(same(simd[k], scalar[k])) << count << " " << k;
    EXPECT_EQ(simd[4 * count], -99.0f);  // nothing past the last column's group

    // Vertical: work values spread over and beyond the element range.
    alignas(16) float work[6][16];
    std::uniform_real_distribution<float> spread(-40000, 70000), near(-2, 260);
    for (auto& r : work)
      for (auto& v : r) v = (rng() % 2) ? spread(rng) : near(rng);
    const std::vector<float> u = random_weights(rng, 1);
    const float* rows[6] = {work[0], work[1], work[2], work[3], work[4], work[5]};
    std::vector<T> a(count + 3), b(count + 3);
    for (size_t k = 0; k < a.size(); ++k) a[k] = b[k] = T(7);
    passes.vertical(a.data(), count, u.data(), rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]);
    lanczos_vpass_scalar<T, float, RoundSingle<T>>(b.data(), count, u.data(), rows);
    for (size_t k = 0; k < a.size(); ++k) ASSERT_TRUE(same(a[k], b[k])) << count << " " << k;
    for (size_t k = size_t(count); k < a.size(); ++k) EXPECT_EQ(a[k], T(7));
  }
}

TEST(LanczosPasses, Sse2FormsGiveTheScalarBits) {
  check_sse2_against_scalar<uint8_t>(1);
  check_sse2_against_scalar<uint16_t>(2);
  check_sse2_against_scalar<int16_t>(3);
  check_sse2_against_scalar<float>(4);
}

// Vertical pass with weights (0, 0, 1, 0, 0, 0): the sum is the work value
// itself, so the store alone decides the element.
template <class T>
T store_of(float sum) {
  alignas(16) float zero[4] = {}, value[4] = {sum, sum, sum, sum};
  const float u[6] = {0, 0, 1, 0, 0, 0};
  T out[4];
  lanczos_pass_set<T>.vertical(out, 4, u, zero, zero, value, zero, zero, zero);
  const float* rows[6] = {zero, zero, value, zero, zero, zero};
  T single[1];
  lanczos_vpass_scalar<T, float, RoundSingle<T>>(single, 1, u, rows);
  EXPECT_EQ(out[0], single[0]) << sum;
  return out[0];
}

TEST(LanczosPasses, InteriorStoresRoundInSinglePrecision) {
  struct Case {
    float sum;
    int expected8u, expected16u, expected16s;
  };
  const Case cases[] = {
      {2.49999976f, 3, 3, 3},   // the float just below 2.5 rounds up here
      {2.49999952f, 2, 2, 2},   // the next one down does not
      {254.6f, 255, 255, 255},  {255.9f, 255, 256, 256},   {-3.2f, 0, 0, -3},
      {-0.3f, 0, 0, 0},         {-0.7f, 0, 0, -1},         {-2.5f, 0, 0, -3},
      {-40000.0f, 0, 0, -32768}, {65535.7f, 255, 65535, 32767}, {-0.4f, 0, 0, 0},
      {127.5f, 128, 128, 128},  {127.49f, 127, 127, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_of<uint8_t>(c.sum), c.expected8u) << c.sum;
    EXPECT_EQ(store_of<uint16_t>(c.sum), c.expected16u) << c.sum;
    EXPECT_EQ(store_of<int16_t>(c.sum), c.expected16s) << c.sum;
    EXPECT_EQ(store_of<float>(c.sum), c.sum);
  }
}

// Three channels in four-element pixels: the horizontal pass ignores the
// fourth source element, the vertical pass leaves the fourth destination
// element alone and a width of one pixel writes three elements.
TEST(LanczosPasses, ThreeOfFourLeavesTheFourthElement) {
  std::vector<uint8_t> row(12 * 4), other(12 * 4);
  std::mt19937 rng(8);
  for (size_t k = 0; k < row.size(); ++k) {
    row[k] = uint8_t(rng());
    other[k] = k % 4 == 3 ? uint8_t(rng()) : row[k];
  }
  const int32_t idx[3] = {8, 20, 32};  // columns 2, 5 and 8 of 12
  const std::vector<float> cw = random_weights(rng, 3);
  float a[9], b[9];
  resize_lanczos_hpass_8u_c3(row.data(), 4, idx, cw.data(), a, 3);
  resize_lanczos_hpass_8u_c3(other.data(), 4, idx, cw.data(), b, 3);
  EXPECT_EQ(0, std::memcmp(a, b, sizeof a));

  alignas(16) float work[6][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}, {21, 22, 23, 24}};
  const float u[6] = {0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.1f};
  uint8_t dst[8] = {9, 9, 9, 201, 9, 9, 9, 202};
  resize_lanczos_vpass_8u_ac4(dst, 1, u, work[0], work[1], work[2], work[3], work[4], work[5]);
  EXPECT_EQ(dst[3], 201);
  EXPECT_NE(dst[0], 9);
  for (int k = 4; k < 8; ++k) EXPECT_EQ(dst[k], k == 7 ? 202 : 9);
}

// One-channel passes: a count of 0 writes nothing, a count of 3 exactly three
// values, and each value equals channel 0 of the four-channel pass on the
// same taps.
TEST(LanczosPasses, OneChannelWritesItsCountAndMatchesChannelZero) {
  std::mt19937 rng(4);
  std::vector<uint8_t> plane(30), pixels(30 * 4);
  for (int k = 0; k < 30; ++k) {
    plane[k] = uint8_t(rng());
    for (int m = 0; m < 4; ++m) pixels[4 * k + m] = m == 0 ? plane[k] : uint8_t(rng());
  }
  const int32_t idx1[3] = {2, 11, 26}, idx4[3] = {8, 44, 104};
  const std::vector<float> cw = random_weights(rng, 3);
  float out1[5] = {-1, -1, -1, -1, -1};
  resize_lanczos_hpass_8u_c1(plane.data(), idx1, cw.data(), out1, 0);
  EXPECT_EQ(out1[0], -1);
  resize_lanczos_hpass_8u_c1(plane.data(), idx1, cw.data(), out1, 3);
  EXPECT_EQ(out1[3], -1);
  alignas(16) float out4[12];
  resize_lanczos_hpass_8u_c4(pixels.data(), idx4, cw.data(), out4, 3);
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(same(out1[j], out4[4 * j])) << j;
}

}  // namespace
}  // namespace kresize_test
