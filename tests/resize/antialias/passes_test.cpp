// Antialias passes and stores: rounding of the stored values, the state the
// pass leaves in the work buffer, the layouts, and the ring of work rows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "resize/antialias_engine.h"
#include "resize/antialias_passes.h"
#include "resize/antialias_weights.h"
#include "resize/resize_internal.h"

namespace kresize_test {
namespace {

using namespace kresize;

// The eight values make two pixels on both sides of the rounding edge and of both clamps. The
// store also has to leave zeros behind, because the next destination row accumulates into the same
// values.
TEST(AntialiasStore, RoundsHalfUpAndClamps) {
  float acc[8] = {127.5f, 127.49999f, -0.7f, 255.6f, 0.49999f, 0.5f, 300.0f, -1e9f};
  uint8_t out[8] = {};
  resize_aa_store_8u_c4(acc, out, 2);
  const uint8_t expected[8] = {128, 127, 0, 255, 0, 1, 255, 0};
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(out[n], expected[n]) << n;
    EXPECT_EQ(acc[n], 0.0f) << n;
  }
}

TEST(AntialiasStore, SignedAndThreeChannelForms) {
  float acc[4] = {-2.5f, 2.5f, -40000.0f, 7.0f};
  int16_t out[4] = {0, 0, 0, 99};
  // One pixel of three channels in a layout of four elements: the fourth is neither stored nor
  // cleared, which is why acc[3] stays 7.
  resize_aa_store_16s_c3(acc, out, 1, 4);
  EXPECT_EQ(out[0], -3);  // away from zero below 0
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], -32768);
  EXPECT_EQ(out[3], 99);  // fourth element kept
  EXPECT_EQ(acc[3], 7.0f);
}

struct Geometry {
  int32_t srcWidth, srcHeight, dstWidth, dstHeight;
  // Source pixels per destination pixel, so above 1 for a reduction: 37 to 15 columns is about
  // 2.47.
  double xScaleInv, yScaleInv;
};

// Runs the engine on a random picture with a generous buffer; returns the
// destination window and leaves the buffer for inspection.
std::vector<uint8_t> run_engine(const Geometry& g, int32_t channelCount, int32_t pixelStride,
                                std::vector<uint8_t>& buffer, uint32_t seed, int32_t kind) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> src(size_t(g.srcWidth) * g.srcHeight * pixelStride);
  for (auto& b : src) b = uint8_t(rng());
  // Elements the engine skips keep 0xab, which the three-channel test relies on.
  std::vector<uint8_t> dst(size_t(g.dstWidth) * g.dstHeight * pixelStride, 0xab);
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile in
  // a function that returns one.
  EXPECT_EQ(STATUS_OK,
            resize_antialias_engine(src.data(), g.srcWidth, g.srcHeight, g.srcWidth * pixelStride,
                                    dst.data(), g.dstWidth * pixelStride, 0, 0, g.dstWidth,
                                    g.dstHeight, g.xScaleInv, g.yScaleInv, 0, 0, kind,
                                    buffer.data(), int64_t(buffer.size()), pixelStride,
                                    channelCount, DATA_8U, 0));
  return dst;
}

TEST(AntialiasPass, AccumulationRowIsClearAfterAPass) {
  const Geometry g{37, 23, 15, 9, 37.0 / 15, 23.0 / 9};
  std::vector<uint8_t> buffer(1 << 20);
  run_engine(g, 4, 4, buffer, 5, INTERP_CUBIC_CATMULL_ROM);
  // The plan is worked out again from the same inputs to find the accumulation row. The 2 has to
  // be the support of the kind passed above, or the tap counts and with them the offsets could
  // differ.
  const AntialiasAxis x = antialias_axis(2, g.xScaleInv), y = antialias_axis(2, g.yScaleInv);
  AntialiasCarving plan;
  ASSERT_TRUE(antialias_carving(g.dstWidth, g.dstHeight, g.srcHeight, x.taps, y.taps, 4, 4,
                                int64_t(buffer.size()), &plan));
  // Offsets of the plan count from the first 16-byte boundary in the buffer, not from its first
  // byte.
  const float* acc = reinterpret_cast<const float*>(align_up<16>(buffer.data()) + plan.accumulation);
  for (int32_t n = 0; n < g.dstWidth * 4; ++n) ASSERT_EQ(acc[n], 0.0f) << n;
  // A second resize in the same buffer gives the same picture.
  std::vector<uint8_t> again = buffer;
  EXPECT_EQ(run_engine(g, 4, 4, buffer, 5, INTERP_CUBIC_CATMULL_ROM),
            run_engine(g, 4, 4, again, 5, INTERP_CUBIC_CATMULL_ROM));
}

TEST(AntialiasPass, FourthElementResampledByC4KeptByC3) {
  const Geometry g{20, 20, 9, 11, 20.0 / 9, 20.0 / 11};
  std::vector<uint8_t> buffer(1 << 20);
  const std::vector<uint8_t> c4 = run_engine(g, 4, 4, buffer, 9, INTERP_LINEAR);
  // The same seed gives the same source picture, so the first three channels of both results must
  // agree bit for bit.
  const std::vector<uint8_t> c3 = run_engine(g, 3, 4, buffer, 9, INTERP_LINEAR);
  bool c4Changed = false;
  for (size_t p = 0; p < c3.size(); p += 4) {
    EXPECT_EQ(c3[p + 3], 0xab) << p;
    // A resampled value may happen to be 0xab, so it is enough that one fourth element differs.
    c4Changed |= c4[p + 3] != 0xab;
    for (int e = 0; e < 3; ++e) EXPECT_EQ(c3[p + e], c4[p + e]) << p;
  }
  EXPECT_TRUE(c4Changed);
}

// The ring of work rows: one row (every source row resampled again when a
// destination row needs it) gives the bits of a ring that holds every row.
TEST(AntialiasPass, ShortRingGivesTheSameResult) {
  const int32_t srcWidth = 19, srcHeight = 31, dstWidth = 7, dstHeight = 12;
  const double xs = double(srcWidth) / dstWidth, ys = double(srcHeight) / dstHeight;
  const AntialiasAxis x = antialias_axis(3, xs), y = antialias_axis(3, ys);
  const int32_t T = int32_t(x.taps), U = int32_t(y.taps);
  std::vector<int32_t> ci(dstWidth * T), ri(dstHeight * U);
  std::vector<float> cw(dstWidth * T), rw(dstHeight * U);
  aa_weights(xs, ys, 0.1, -0.4, 0, 0, dstWidth, dstHeight, srcWidth, srcHeight, INTERP_LANCZOS3,
             4, 0, T, U, x.radius, y.radius, x.scale, y.scale, ci.data(), ri.data(), cw.data(),
             rw.data());
  std::mt19937 rng(3);
  std::vector<uint8_t> src(srcWidth * srcHeight * 4);
  for (auto& b : src) b = uint8_t(rng());
  // Runs the pass with the given number of work rows. Everything else stays the same, and held
  // starts with -1, the number of no source row.
  auto run = [&](int32_t rows) {
    std::vector<float> work(size_t(rows) * dstWidth * 4), acc(dstWidth * 4, 0.0f);
    std::vector<int32_t> held(rows, -1);
    std::vector<uint8_t> dst(dstWidth * dstHeight * 4);
    resize_aa_8u_c4(src.data(), dst.data(), srcWidth * 4, dstWidth * 4, dstWidth, dstHeight,
                    srcHeight, T, U, ci.data(), ri.data(), cw.data(), rw.data(),
                    {work.data(), rows, held.data(), acc.data()});
    return dst;
  };
  // 31 work rows can hold the whole source, so no row has to give way to another. With a single
  // row each newly named source row replaces the last, and U is the tap count of a destination
  // row.
  const std::vector<uint8_t> full = run(srcHeight);
  EXPECT_EQ(run(1), full);
  EXPECT_EQ(run(U), full);
}

// A planar picture resamples three planes, or four with four channels.
TEST(AntialiasPass, PlanarPicturesResampleTheirPlanes) {
  const int32_t sw = 12, sh = 10, dw = 5, dh = 4;
  for (int32_t channels : {3, 4}) {
    std::vector<float> srcPlanes[4], dstPlanes[4];
    const void* srcs[4];
    void* dsts[4];
    for (int p = 0; p < 4; ++p) {
      // Each plane is constant at its number plus 1. Weights that add up to 1 keep a constant, so
      // the result shows which source plane it came from.
      srcPlanes[p].assign(sw * sh, float(p + 1));
      // A destination plane that still holds -5 was not written, as expected of the fourth with
      // three channels.
      dstPlanes[p].assign(dw * dh, -5.0f);
      srcs[p] = srcPlanes[p].data();
      dsts[p] = dstPlanes[p].data();
    }
    std::vector<uint8_t> buffer(1 << 16);
    ASSERT_EQ(STATUS_OK,
              resize_antialias_engine(srcs, sw, sh, sw * 4, dsts, dw * 4, 0, 0, dw, dh,
                                      double(sw) / dw, double(sh) / dh, 0, 0, INTERP_CUBIC_BC,
                                      buffer.data(), int64_t(buffer.size()), 1, channels,
                                      DATA_32F, 1));
    for (int p = 0; p < 4; ++p)
      for (float v : dstPlanes[p])
        if (p < channels)
          ASSERT_NEAR(v, float(p + 1), 1e-5) << p;
        else
          ASSERT_EQ(v, -5.0f);
  }
}

}  // namespace
}  // namespace kresize_test
