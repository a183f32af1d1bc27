// One antialiased resize through the entry, in a work buffer of exactly the
// reported size, checked against the transcription in reference.cpp.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "../common/picture.h"
#include "reference.h"
#include "resize/resize_internal.h"

namespace kresize_test {

struct AaCase {
  int32_t srcWidth, srcHeight, dstWidth, dstHeight;
  bool srcBottomUp, dstBottomUp;
  ResizeCall call;
  int32_t bufferOffset;
};

// Regions inside the pictures, factors equal to the regions' ratio, any
// antialiased kind.
inline AaCase random_aa_case(std::mt19937& rng, int32_t maxSide) {
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  const uint32_t kinds[] = {kresize::INTERP_LINEAR, kresize::INTERP_CUBIC_LAGRANGE,
                            kresize::INTERP_CUBIC_BSPLINE, kresize::INTERP_CUBIC_CATMULL_ROM,
                            kresize::INTERP_CUBIC_BC, kresize::INTERP_LANCZOS3};
  AaCase c{};
  c.srcWidth = pick(1, maxSide);
  c.srcHeight = pick(1, maxSide);
  c.dstWidth = pick(1, maxSide);
  c.dstHeight = pick(1, maxSide);
  c.srcBottomUp = pick(0, 3) == 0;
  c.dstBottomUp = pick(0, 3) == 0;
  kresize::ResizeRect& s = c.call.srcRoi;
  s.x = pick(0, c.srcWidth - 1);
  s.y = pick(0, c.srcHeight - 1);
  s.width = pick(1, c.srcWidth - s.x + 2);  // may overhang
  s.height = pick(1, c.srcHeight - s.y + 2);
  kresize::ResizeRect& d = c.call.dstRoi;
  d.x = pick(0, c.dstWidth - 1);
  d.y = pick(0, c.dstHeight - 1);
  d.width = pick(1, c.dstWidth - d.x);
  d.height = pick(1, c.dstHeight - d.y);
  c.call.xFactor = double(d.width) / s.width;
  c.call.yFactor = double(d.height) / s.height;
  // Shifts that map the source region onto the destination region, jittered
  // now and then.
  c.call.xShift = d.x - s.x * c.call.xFactor;
  c.call.yShift = d.y - s.y * c.call.yFactor;
  if (pick(0, 3) == 0) {
    c.call.xShift += pick(-20, 20) / 8.0;
    c.call.yShift += pick(-20, 20) / 8.0;
  }
  c.call.interpolation = kinds[pick(0, 5)] | kresize::RESIZE_ANTIALIAS;
  c.bufferOffset = pick(0, 15);
  return c;
}

// Runs the case; expects the reference's bits inside the window and the old
// pixels outside it. *resized tells whether the window was written.
inline void check_aa_case(const AaCase& c, uint32_t seed, bool* resized = nullptr) {
  using namespace kresize;
  Picture src(c.srcWidth, c.srcHeight, 0, c.srcBottomUp);
  src.fill_random(seed);
  Picture dst(c.dstWidth, c.dstHeight, 0, c.dstBottomUp);
  dst.fill_random(seed + 1);
  Picture expected = dst;

  int32_t size = 0;
  ASSERT_EQ(STATUS_OK, resize_buffer_size_dispatch(c.call.srcRoi, c.call.dstRoi, 4,
                                                   c.call.interpolation, &size));
  std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(size) + c.bufferOffset]);
  const ResizeCall& k = c.call;
  const int32_t status = resize_8u_c4_dispatch(
      src.origin(), src.width, src.height, src.step, k.srcRoi, dst.origin(), dst.step, k.dstRoi,
      k.xFactor, k.yFactor, k.xShift, k.yShift, k.interpolation, block.get() + c.bufferOffset);

  ResizeSetup s{};
  const int32_t check =
      resize_check_roi(src.origin(), src.width, src.height, k.srcRoi, dst.origin(), k.dstRoi,
                       k.xFactor, k.yFactor, k.xShift, k.yShift, k.interpolation, block.get(), &s);
  ASSERT_EQ(status, check);
  if (resized) *resized = status == STATUS_OK;
  if (check == STATUS_OK)
    reference_resize_8u_c4(src.origin(), src.width, src.height, src.step, expected.origin(),
                           expected.step, s.dstX, s.dstY, s.dstWidth, s.dstHeight, s.xScaleInv,
                           s.yScaleInv, s.xOffsetInv, s.yOffsetInv, s.kind);
  ASSERT_TRUE(dst.same_pixels(expected))
      << "src " << c.srcWidth << "x" << c.srcHeight << " roi " << k.srcRoi.x << "," << k.srcRoi.y
      << " " << k.srcRoi.width << "x" << k.srcRoi.height << " dst " << c.dstWidth << "x"
      << c.dstHeight << " roi " << k.dstRoi.x << "," << k.dstRoi.y << " " << k.dstRoi.width
      << "x" << k.dstRoi.height << " shifts " << k.xShift << "," << k.yShift << " word "
      << std::hex << k.interpolation;
}

}  // namespace kresize_test
