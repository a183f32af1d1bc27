// Antialiased resizes in work buffers of exactly the reported size (under
// the sanitizer pass any read or write past one fails the run).
#include <gtest/gtest.h>

#include "aa_case.h"

namespace kresize_test {
namespace {

using namespace kresize;

// A wide region four rows high in a tall picture, reduced by 2: the work
// rows hold only the source rows the row taps name.
TEST(AntialiasExactBuffers, WideShortRegionReduction) {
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

// Strong reductions and enlargements of low and narrow regions of taller
// pictures: the reported size always suffices.
TEST(AntialiasExactBuffers, LowRegionsFitTheReportedSize) {
  struct Case {
    int32_t srcHeight;
    ResizeRect srcRoi, dstRoi;
  } cases[] = {
      {200, {0, 90, 60, 10}, {0, 0, 20, 1}},   // 10 rows to 1, Lanczos spans 61 rows
      {200, {0, 100, 60, 1}, {0, 0, 60, 40}},  // 1 row enlarged 40 times
      {200, {3, 50, 57, 2}, {0, 0, 7, 3}},
      {64, {0, 10, 64, 4}, {0, 0, 32, 2}},
  };
  const uint32_t kinds[] = {INTERP_LINEAR, INTERP_CUBIC_CATMULL_ROM, INTERP_LANCZOS3};
  for (const Case& k : cases)
    for (uint32_t kind : kinds) {
      AaCase c{};
      c.srcWidth = 60 + k.srcRoi.x;
      c.srcHeight = k.srcHeight;
      c.dstWidth = k.dstRoi.width;
      c.dstHeight = k.dstRoi.height;
      c.call.srcRoi = k.srcRoi;
      c.call.dstRoi = k.dstRoi;
      c.call.xFactor = double(k.dstRoi.width) / k.srcRoi.width;
      c.call.yFactor = double(k.dstRoi.height) / k.srcRoi.height;
      c.call.interpolation = kind | RESIZE_ANTIALIAS;
      SCOPED_TRACE(kind);
      check_aa_case(c, kind);
    }
}

TEST(AntialiasExactBuffers, SweepInExactBuffers) {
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
