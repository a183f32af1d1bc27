// Built with AddressSanitizer together with the library sources: antialiased
// resizes in work buffers of exactly the reported size.
#include <gtest/gtest.h>

#include "aa_case.h"

namespace kresize_test {
namespace {

using namespace kresize;

// A wide region four rows high in a tall picture, reduced by 2: the work
// rows hold only the source rows the row taps name.
TEST(AntialiasAsan, WideShortRegionReduction) {
  for (uint32_t kind : {INTERP_LINEAR, INTERP_CUBIC_LAGRANGE, INTERP_LANCZOS3}) {
    AaCase c{};
    c.srcWidth = 700;
    c.srcHeight = 120;
    c.dstWidth = 330;
    c.dstHeight = 4;
    c.call.srcRoi = {9, 57, 660, 4};
    c.call.dstRoi = {0, 1, 330, 2};
    c.call.xFactor = c.call.yFactor = 0.5;
    c.call.interpolation = kind | RESIZE_ANTIALIAS;
    c.bufferOffset = 3;
    SCOPED_TRACE(kind);
    check_aa_case(c, kind);
  }
}

TEST(AntialiasAsan, SweepInExactBuffers) {
  std::mt19937 rng(77);
  for (int i = 0; i < 400; ++i) {
    const AaCase c = random_aa_case(rng, 48);
    SCOPED_TRACE(i);
    check_aa_case(c, uint32_t(i) + 11);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kresize_test
