// The Lanczos border engines called directly: their store (double precision,
// 0.5000001) per element type, the bands they write and the ones they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "resize/lanczos_border.h"

namespace kresize_test {
namespace {

using namespace kresize;

// A 6 x 6 source whose column 2 of row 0 holds `sample`; one destination
// pixel in the top band (class -1) on an interior column with weights
// (0, 0, 1, 0, 0, 0), so the sum is exactly U x sample with U the merged
// weight of row 0 = rowWeight.
template <class T>
struct OnePixel {
  std::vector<T> src = std::vector<T>(36, T(0));
  float columnWeights[6] = {0, 0, 1, 0, 0, 0};
  float rowWeights[6] = {0, 0, 0, 0, 0, 0};
  int32_t columnIndex = 2, rowOffset = -6;

  T run_c1(T sample, float rowWeight) {
    src[2] = sample;
    rowWeights[3] = rowWeight;
    T dst = T(99);
    void (*border)(const BorderArgs<T>&);
    if constexpr (std::is_same_v<T, uint8_t>) border = resize_border_lanczos_8u_c1;
    if constexpr (std::is_same_v<T, uint16_t>) border = resize_border_lanczos_16u_c1;
    if constexpr (std::is_same_v<T, int16_t>) border = resize_border_lanczos_16s_c1;
    if constexpr (std::is_same_v<T, float>) border = resize_border_lanczos_32f_c1;
    // The pixel is on the outermost top layer.
    const AxisEdges rows{.outsideLow = 1, .borderLow = 1, .lanczosLow = 1};
    border({src.data(), &dst, 6, 1, 6, 6, 1, 1, &rowOffset, &columnIndex, rowWeights,
            columnWeights, rows, AxisEdges{}});
    return dst;
  }
};

TEST(LanczosBorder, StoresRoundInDoublePrecision) {
  // 8u: the float just below 2.5 stays 2 here (the interior gives 3).
  EXPECT_EQ(OnePixel<uint8_t>().run_c1(1, 2.49999976f), 2);
  EXPECT_EQ(OnePixel<uint8_t>().run_c1(1, 127.5f), 128);
  EXPECT_EQ(OnePixel<uint8_t>().run_c1(1, 127.4999f), 127);
  EXPECT_EQ(OnePixel<uint8_t>().run_c1(1, -0.7f), 0);
  EXPECT_EQ(OnePixel<uint8_t>().run_c1(1, 255.6f), 255);
  // 16u
  EXPECT_EQ(OnePixel<uint16_t>().run_c1(1, -3.2f), 0);
  EXPECT_EQ(OnePixel<uint16_t>().run_c1(1, 65535.6f), 65535);
  EXPECT_EQ(OnePixel<uint16_t>().run_c1(1, 2.5f), 3);
  EXPECT_EQ(OnePixel<uint16_t>().run_c1(1, 2.49999976f), 2);
  // 16s: half away from zero on both sides
  EXPECT_EQ(OnePixel<int16_t>().run_c1(-1, 2.5f), -3);
  EXPECT_EQ(OnePixel<int16_t>().run_c1(1, 2.5f), 3);
  EXPECT_EQ(OnePixel<int16_t>().run_c1(-1, 0.4f), 0);
  EXPECT_EQ(OnePixel<int16_t>().run_c1(-1, 0.5f), -1);
  EXPECT_EQ(OnePixel<int16_t>().run_c1(-1, 40000.7f), -32768);
  EXPECT_EQ(OnePixel<int16_t>().run_c1(1, 40000.7f), 32767);
  EXPECT_EQ(OnePixel<int16_t>().run_c1(0, 1.0f), 0);
  // 32f: as computed
  EXPECT_EQ(OnePixel<float>().run_c1(-1.5f, 3.0f), -4.5f);
}

// With every count 0 there is no band: nothing of the destination changes.
TEST(LanczosBorder, NoCountsWriteNothing) {
  std::vector<uint8_t> src(20 * 20 * 4, 50), dst(5 * 5 * 4, 9);
  std::vector<int32_t> rows(5), cols(5);
  std::vector<float> w(30, 1.0f / 6);
  for (int k = 0; k < 5; ++k) rows[k] = (4 + 3 * k) * 80, cols[k] = (4 + 3 * k) * 4;
  resize_border_lanczos_8u_cn({src.data(), dst.data(), 80, 20, 20, 20, 5, 5, rows.data(),
                               cols.data(), w.data(), w.data(), AxisEdges{}, AxisEdges{}},
                              4, 4);
  for (uint8_t v : dst) ASSERT_EQ(v, 9);
}

// A 7-column source enlarged to 14 x 14: the engine writes the two top and
// bottom layers' rows, the left and right five columns of the middle rows,
// and leaves the interior (columns 5-8 of rows 5-8) untouched. A bottom-up
// copy of the source (negative step, offsets from its top row) gives the
// same bands: the bottom rows are classed by the counts, not by offsets.
TEST(LanczosBorder, WritesTheBandsOnlyWhateverTheStepSign) {
  const int32_t W = 7, H = 7, D = 14;
  std::vector<float> src(W * H), flipped(W * H);
  for (int k = 0; k < W * H; ++k) src[k] = float((k * 37) % 101);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) flipped[(H - 1 - r) * W + c] = src[r * W + c];
  std::vector<int32_t> cols(D), downRows(D), upRows(D);
  std::vector<float> weights(6 * D);
  const float entry[6] = {0.03f, -0.13f, 0.6f, 0.6f, -0.13f, 0.03f};
  for (int32_t j = 0; j < D; ++j) {
    const int32_t base = int32_t(std::floor((j + 0.5) / 2 - 0.5));
    cols[j] = base;
    downRows[j] = base * W;
    upRows[j] = -base * W;
    for (int k = 0; k < 6; ++k) weights[6 * j + k] = entry[k];
  }
  // Rows and columns alike: layer counts 1, 3, 5 on each side.
  auto run = [&](const float* origin, int32_t step, const std::vector<int32_t>& rows) {
    std::vector<float> dst(D * D, -1000.0f);
    const AxisEdges counts{.outsideLow = 1, .outsideHigh = 1, .borderLow = 3, .borderHigh = 3,
                           .lanczosLow = 5, .lanczosHigh = 5};
    resize_border_lanczos_32f_c1({origin, dst.data(), step, D, W, H, D, D, rows.data(),
                                  cols.data(), weights.data(), weights.data(), counts, counts});
    return dst;
  };
  const std::vector<float> down = run(src.data(), W, downRows);
  const std::vector<float> up = run(flipped.data() + (H - 1) * W, -W, upRows);
  for (int32_t i = 0; i < D; ++i)
    for (int32_t j = 0; j < D; ++j) {
      const bool interior = i >= 5 && i < 9 && j >= 5 && j < 9;
      EXPECT_EQ(down[i * D + j] == -1000.0f, interior) << i << "," << j;
      EXPECT_EQ(0, std::memcmp(&down[i * D + j], &up[i * D + j], 4)) << i << "," << j;
    }
}

}  // namespace
}  // namespace kresize_test
