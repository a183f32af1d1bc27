// Seeded cubic resize cases (the linear sweep's geometry with sources of at
// least 4 x 4, so no fallback), each run in a work buffer of exactly the
// reported size and compared with the exact model over the whole picture.
#pragma once

#include <gtest/gtest.h>

#include "../core/sweep.h"
#include "cubic_model.h"

namespace kresize_test {

constexpr uint32_t kCubicKinds[] = {kresize::INTERP_CUBIC_LAGRANGE, kresize::INTERP_CUBIC_BSPLINE,
                                    kresize::INTERP_CUBIC_CATMULL_ROM, kresize::INTERP_CUBIC_BC};

inline SweepCase make_cubic_case(std::mt19937& rng, uint32_t kind) {
  SweepCase c;
  do c = make_case(rng);
  while (c.srcWidth < 4 || c.srcHeight < 4);
  c.call.interpolation = kind;
  return c;
}

// With `reference` every window pixel must also lie within 1 of the double
// cubic.
inline void check_cubic_case(const SweepCase& c, uint32_t seed, bool reference) {
  const uint32_t kind = c.call.interpolation & kresize::INTERP_KIND_MASK;
  Picture src(c.srcWidth, c.srcHeight, c.srcPadding, c.srcBottomUp);
  src.fill_random(seed);
  Picture dst(c.dstWidth, c.dstHeight, c.dstPadding, c.dstBottomUp);
  dst.fill_random(seed + 1);
  Picture expected = dst;

  const ExactRun run =
      run_in_exact_buffer(src, dst, c.call, c.call.interpolation, c.bufferOffset);
  ASSERT_EQ(run.sizeStatus, kresize::STATUS_OK);
  const int32_t status = run.status;
  const ModelWindow w = model_window(src, c.call);
  ASSERT_EQ(status, w.empty ? kresize::STATUS_NOTHING_TO_DO : kresize::STATUS_OK);
  cubic_model(src, expected, c.call, kind);
  ASSERT_TRUE(dst.same_pixels(expected))
      << "kind " << kind << " src " << c.srcWidth << "x" << c.srcHeight
      << (c.srcBottomUp ? " bottom-up" : "") << " roi " << c.call.srcRoi.x << ","
      << c.call.srcRoi.y << " " << c.call.srcRoi.width << "x" << c.call.srcRoi.height << " dst "
      << c.dstWidth << "x" << c.dstHeight << " roi " << c.call.dstRoi.x << "," << c.call.dstRoi.y
      << " " << c.call.dstRoi.width << "x" << c.call.dstRoi.height << " factors "
      << c.call.xFactor << "," << c.call.yFactor << " shifts " << c.call.xShift << ","
      << c.call.yShift;
  if (!reference || w.empty) return;
  for (int32_t y = w.y0; y < w.y1; ++y)
    for (int32_t x = w.x0; x < w.x1; ++x)
      for (int k = 0; k < 4; ++k) {
        const double ref = cubic_reference(src, c.call, kind, x, y, k);
        ASSERT_LE(std::abs(dst.pixel(x, y)[k] - ref), 1.0) << "at " << x << "," << y;
      }
}

}  // namespace kresize_test
