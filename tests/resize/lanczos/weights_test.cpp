// The Lanczos-3 table and the weight generator.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "resize/lanczos_weights.h"

namespace kresize_test {
namespace {

using namespace kresize;

double lanczos3(double x) {
  if (x == 0) return 1;
  const double pi = 3.14159265358979323846;
  return 3 * std::sin(pi * x) * std::sin(pi * x / 3) / (pi * pi * x * x);
}

std::array<float, 6> weights_of(float t, const float* table = lanczos3_table) {
  std::array<float, 6> w;
  weights_lanczos3(&t, 1, w.data(), table);
  return w;
}

TEST(LanczosTable, SamplesTheKernelWithExactZerosAndAGuard) {
  for (int k = 0; k < LANCZOS3_TABLE_POINTS; ++k)
    EXPECT_NEAR(lanczos3_table[k], lanczos3(k / 100.0), 1e-7) << k;
  // The zeros of the kernel and the guard after the last sample are exact.
  for (int k : {100, 200, 300, 301}) EXPECT_EQ(lanczos3_table[k], 0.0f) << k;
  EXPECT_EQ(lanczos3_table[0], 1.0f);
  EXPECT_NEAR(lanczos3_table[50], 0.6079271, 1e-7);
  EXPECT_NEAR(lanczos3_table[137], -0.147255, 1e-6);
  EXPECT_NEAR(lanczos3_table[150], -0.1350949, 1e-7);
  EXPECT_NEAR(lanczos3_table[231], 0.0311567, 1e-7);
  EXPECT_NEAR(lanczos3_table[299], 0.00001118, 1e-8);
}

TEST(LanczosWeights, WholeFractionsPutAllWeightOnOneTap) {
  const std::array<float, 6> at0 = weights_of(0.0f), at1 = weights_of(1.0f);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(at0[k], k == 2 ? 1.0f : 0.0f) << k;
    EXPECT_EQ(at1[k], k == 3 ? 1.0f : 0.0f) << k;
  }
}

TEST(LanczosWeights, HalfQuarterAndThreeQuartersGiveTheKnownEntries) {
  const double half[6] = {0.0244565, -0.1358696, 0.6114131, 0.6114131, -0.1358696, 0.0244565};
  const double quarter[6] = {0.0301123, -0.1332746, 0.8927708, 0.2710105, -0.0679973, 0.0073783};
  const std::array<float, 6> h = weights_of(0.5f), q = weights_of(0.25f), tq = weights_of(0.75f);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(h[k], half[k], 1e-7) << k;
    EXPECT_NEAR(q[k], quarter[k], 1e-7) << k;
    // 0.75 mirrors 0.25: the same distances in reverse order.
    EXPECT_NEAR(tq[5 - k], q[k], 1e-7) << k;
    EXPECT_NEAR(h[5 - k], h[k], 1e-7) << k;
  }
}

// Every entry sums to 1, and a table built from the formula in double
// precision gives weights within 2.5e-7 of the stored one.
TEST(LanczosWeights, SumToOneAndAgreeWithAFreshlyBuiltTable) {
  std::vector<float> fresh(LANCZOS3_TABLE_POINTS + 1, 0.0f);
  for (int k = 0; k < LANCZOS3_TABLE_POINTS; ++k)
    fresh[k] = k % 100 == 0 && k > 0 ? 0.0f : float(lanczos3(k / 100.0));
  std::vector<float> fractions;
  for (int n = 0; n <= 4096; ++n) fractions.push_back(float(n) / 4096.0f);
  fractions.push_back(0.99999994f);
  std::vector<float> stored(6 * fractions.size()), rebuilt(6 * fractions.size());
  weights_lanczos3(fractions.data(), int32_t(fractions.size()), stored.data(), lanczos3_table);
  weights_lanczos3(fractions.data(), int32_t(fractions.size()), rebuilt.data(), fresh.data());
  for (size_t n = 0; n < fractions.size(); ++n) {
    double sum = 0;
    for (int k = 0; k < 6; ++k) {
      sum += stored[6 * n + k];
      ASSERT_NEAR(stored[6 * n + k], rebuilt[6 * n + k], 2.5e-7) << fractions[n];
    }
    ASSERT_NEAR(sum, 1.0, 1e-6) << fractions[n];
  }
}

// The lookup at distance 3 reads the entry after the last sample: a table
// whose guard holds garbage must give the same weights (it is weighted by a
// zero fraction), so no value past the guard can ever be reached.
TEST(LanczosWeights, LastSampleLookupStaysInsideTheTable) {
  std::vector<float> poisoned(lanczos3_table, lanczos3_table + LANCZOS3_TABLE_POINTS + 1);
  poisoned[LANCZOS3_TABLE_POINTS] = 1e6f;
  for (float t : {0.0f, 1.0f}) {
    const std::array<float, 6> a = weights_of(t), b = weights_of(t, poisoned.data());
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a[k], b[k]) << t << " " << k;
  }
}

}  // namespace
}  // namespace kresize_test
