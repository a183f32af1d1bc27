// Randomised but seeded resize cases over sizes 1..70: odd row paddings,
// bottom-up pictures, factors from sizes and free factors, shifts, source
// regions that overhang or sit inside the picture, destination regions on
// every side. Each case runs in a work buffer of exactly the reported size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "picture.h"

namespace kresize_test {

struct SweepCase {
  int32_t srcWidth, srcHeight, srcPadding;
  bool srcBottomUp;
  int32_t dstWidth, dstHeight, dstPadding;
  bool dstBottomUp;
  ResizeCall call;
  int32_t bufferOffset;  // misalignment of the work buffer's start
};

inline SweepCase make_case(std::mt19937& rng) {
  auto uni = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  SweepCase c{};
  c.srcWidth = uni(1, 70);
  c.srcHeight = uni(1, 70);
  c.srcPadding = uni(0, 3) == 0 ? uni(1, 13) : 0;
  c.srcBottomUp = uni(0, 2) == 0;
  c.dstWidth = uni(1, 70);
  c.dstHeight = uni(1, 70);
  c.dstPadding = uni(0, 3) == 0 ? uni(1, 13) : 0;
  c.dstBottomUp = uni(0, 3) == 0;
  c.bufferOffset = uni(0, 3) == 0 ? uni(1, 15) : 0;

  ResizeCall& k = c.call;
  k.srcRoi = {0, 0, c.srcWidth, c.srcHeight};
  k.dstRoi = {0, 0, c.dstWidth, c.dstHeight};
  if (uni(0, 2) == 0) {  // a source region inside, possibly overhanging (clipped)
    k.srcRoi.x = uni(0, c.srcWidth - 1);
    k.srcRoi.y = uni(0, c.srcHeight - 1);
    k.srcRoi.width = uni(1, c.srcWidth + 3);
    k.srcRoi.height = uni(1, c.srcHeight + 3);
  }
  if (uni(0, 2) == 0) {  // a destination region on some side of the picture
    k.dstRoi.x = uni(0, c.dstWidth - 1);
    k.dstRoi.y = uni(0, c.dstHeight - 1);
    k.dstRoi.width = uni(1, c.dstWidth - k.dstRoi.x);
    k.dstRoi.height = uni(1, c.dstHeight - k.dstRoi.y);
  }
  const int32_t sw = std::min(k.srcRoi.width, c.srcWidth - k.srcRoi.x);
  const int32_t sh = std::min(k.srcRoi.height, c.srcHeight - k.srcRoi.y);
  if (uni(0, 1) == 0) {  // the controller's way: region size over region size
    k.xFactor = double(k.dstRoi.width) / sw;
    k.yFactor = double(k.dstRoi.height) / sh;
  } else {
    k.xFactor = std::uniform_real_distribution<double>(0.05, 8)(rng);
    k.yFactor = std::uniform_real_distribution<double>(0.05, 8)(rng);
  }
  k.xShift = k.yShift = 0;
  if (uni(0, 2) == 0) {
    k.xShift = std::uniform_real_distribution<double>(-3, 3)(rng);
    k.yShift = std::uniform_real_distribution<double>(-3, 3)(rng);
  }
  // Place the mapped region at the destination region's origin.
  k.xShift += k.dstRoi.x - k.srcRoi.x * k.xFactor;
  k.yShift += k.dstRoi.y - k.srcRoi.y * k.yFactor;
  return c;
}

// A work buffer of exactly `size` bytes starting `offset` bytes into its block.
struct ExactBuffer {
  std::unique_ptr<uint8_t[]> block;
  uint8_t* start;
  ExactBuffer(int32_t size, int32_t offset)
      : block(new uint8_t[size_t(size) + offset]), start(block.get() + offset) {}
};

// Statuses of the size query and of the entry for one call.
struct ExactRun {
  int32_t sizeStatus;
  int32_t status;
};

// Runs `call` with `interpolation` through the entry in a work buffer of
// exactly the reported size, `offset` bytes into its block. When the size
// query fails the entry does not run and both statuses are the query's.
inline ExactRun run_in_exact_buffer(const Picture& src, Picture& dst, const ResizeCall& call,
                                    uint32_t interpolation, int32_t offset) {
  int32_t size = 0;
  const int32_t sizeStatus =
      kresize::resize_buffer_size_dispatch(call.srcRoi, call.dstRoi, 4, interpolation, &size);
  if (sizeStatus < 0) return {sizeStatus, sizeStatus};
  ExactBuffer buffer(size, offset);
  const int32_t status = kresize::resize_8u_c4_dispatch(
      src.origin(), src.width, src.height, src.step, call.srcRoi, dst.origin(), dst.step,
      call.dstRoi, call.xFactor, call.yFactor, call.xShift, call.yShift, interpolation,
      buffer.start);
  return {sizeStatus, status};
}

// Fails unless every pixel of `dst` outside `roi` still equals `before`.
inline void check_outside_unchanged(const Picture& dst, const Picture& before,
                                    const kresize::ResizeRect& roi) {
  for (int32_t y = 0; y < dst.height; ++y)
    for (int32_t x = 0; x < dst.width; ++x)
      if (x < roi.x || y < roi.y || x >= roi.x + roi.width || y >= roi.y + roi.height) {
        ASSERT_EQ(0, std::memcmp(dst.pixel(x, y), before.pixel(x, y), 4)) << "at " << x << "," << y;
      }
}

// Runs one case through the entry and `model(src, expected, call)`, which
// writes the window of the exact model: the whole destination picture must
// match (pixels outside the window untouched). With `withReference` every
// window pixel must also lie within 1 of `reference(src, call, x, y, k)`.
template <class Model, class Reference>
void check_sweep_case(const SweepCase& c, uint32_t seed, Model model, Reference reference,
                      bool withReference) {
  Picture src(c.srcWidth, c.srcHeight, c.srcPadding, c.srcBottomUp);
  src.fill_random(seed);
  Picture dst(c.dstWidth, c.dstHeight, c.dstPadding, c.dstBottomUp);
  dst.fill_random(seed + 1);
  Picture expected = dst;

  const ExactRun run =
      run_in_exact_buffer(src, dst, c.call, c.call.interpolation, c.bufferOffset);
  ASSERT_EQ(run.sizeStatus, kresize::STATUS_OK);
  const ModelWindow w = model_window(src, c.call);
  ASSERT_EQ(run.status, w.empty ? kresize::STATUS_NOTHING_TO_DO : kresize::STATUS_OK);
  model(src, expected, c.call);
  ASSERT_TRUE(dst.same_pixels(expected))
      << "kind " << c.call.interpolation << " src " << c.srcWidth << "x" << c.srcHeight
      << (c.srcBottomUp ? " bottom-up" : "") << " roi " << c.call.srcRoi.x << ","
      << c.call.srcRoi.y << " " << c.call.srcRoi.width << "x" << c.call.srcRoi.height << " dst "
      << c.dstWidth << "x" << c.dstHeight << " roi " << c.call.dstRoi.x << "," << c.call.dstRoi.y
      << " " << c.call.dstRoi.width << "x" << c.call.dstRoi.height << " factors "
      << c.call.xFactor << "," << c.call.yFactor << " shifts " << c.call.xShift << ","
      << c.call.yShift;
  if (!withReference || w.empty) return;
  for (int32_t y = w.y0; y < w.y1; ++y)
    for (int32_t x = w.x0; x < w.x1; ++x)
      for (int k = 0; k < 4; ++k) {
        const double ref = reference(src, c.call, x, y, k);
        ASSERT_LE(std::abs(dst.pixel(x, y)[k] - ref), 1.0) << "at " << x << "," << y;
      }
}

}  // namespace kresize_test
