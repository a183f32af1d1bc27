// Seeded cubic resize cases (the linear sweep's geometry with sources of at
// least 4 x 4, so no fallback), each run in a work buffer of exactly the
// reported size and compared with the exact model over the whole picture.
#pragma once

#include <gtest/gtest.h>

#include "../common/sweep.h"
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

// One sweep case against the exact model of its kind, and with `reference`
// against the double cubic.
inline void check_cubic_case(const SweepCase& c, uint32_t seed, bool reference) {
  const uint32_t kind = c.call.interpolation & kresize::INTERP_KIND_MASK;
  check_sweep_case(
      c, seed,
      [&](const Picture& src, Picture& dst, const ResizeCall& call) {
        cubic_model(src, dst, call, kind);
      },
      [&](const Picture& src, const ResizeCall& call, int32_t x, int32_t y, int k) {
        return cubic_reference(src, call, kind, x, y, k);
      },
      reference);
}

}  // namespace kresize_test
