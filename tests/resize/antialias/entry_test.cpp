// Antialiased resizes through the entry: the same bits as the transcription
// for every kind, the flag rules and statuses, and a window whose taps do
// not fit the reported size.
#include <gtest/gtest.h>

#include <vector>

#include "aa_case.h"

namespace kresize_test {
namespace {

using namespace kresize;

TEST(AntialiasEntry, EveryKindMatchesTheTranscription) {
  std::mt19937 rng(41);
  int resized = 0;
  for (int i = 0; i < 600; ++i) {
    const AaCase c = random_aa_case(rng, 40);
    SCOPED_TRACE(i);
    bool written = false;
    check_aa_case(c, uint32_t(i) * 3 + 1, &written);
    if (HasFatalFailure()) return;
    resized += written;
  }
  EXPECT_GT(resized, 400);
}

// Whole reductions by powers of two (the integer pair taps), by other
// ratios, with windows and shifts that reach past the picture edges, and
// strong reductions whose destination rows sum more taps than one vertical
// step takes: the transcription's bits, in a buffer of exactly the reported
// size.
TEST(AntialiasEntry, ReductionsMatchTheTranscription) {
  struct Case {
    int32_t srcWidth, srcHeight, dstWidth, dstHeight;
    uint32_t kind;
    double xShift, yShift;
  } cases[] = {
      {64, 48, 32, 24, INTERP_LINEAR, 0, 0},
      {64, 48, 32, 24, INTERP_CUBIC_CATMULL_ROM, 0, 0},
      {66, 50, 33, 25, INTERP_LINEAR, 0.5, -0.25},
      {64, 64, 16, 16, INTERP_LINEAR, 0, 0},
      {64, 64, 16, 16, INTERP_CUBIC_CATMULL_ROM, -1, 2},
      {96, 80, 12, 10, INTERP_LINEAR, 0, 0},
      {96, 80, 12, 10, INTERP_LANCZOS3, 0, 0},  // 49 row taps
      {60, 60, 10, 10, INTERP_CUBIC_BSPLINE, 0, 0},
      {45, 30, 30, 20, INTERP_LANCZOS3, 0.25, 0.25},
      {7, 64, 2, 3, INTERP_LINEAR, 0, 0},  // few columns, every one clamped
      {64, 48, 32, 12, INTERP_LINEAR, 0, 0.5},
      {40, 36, 5, 18, INTERP_LINEAR, 0.25, 0},  // wide column taps, few work rows
      {2048, 8, 1024, 4, INTERP_CUBIC_CATMULL_ROM, 0, 0},  // columns in several chunks
  };
  for (const Case& k : cases) {
    AaCase c{};
    c.srcWidth = k.srcWidth;
    c.srcHeight = k.srcHeight;
    c.dstWidth = k.dstWidth;
    c.dstHeight = k.dstHeight;
    c.call.srcRoi = {0, 0, k.srcWidth, k.srcHeight};
    c.call.dstRoi = {0, 0, k.dstWidth, k.dstHeight};
    c.call.xFactor = double(k.dstWidth) / k.srcWidth;
    c.call.yFactor = double(k.dstHeight) / k.srcHeight;
    c.call.xShift = k.xShift;
    c.call.yShift = k.yShift;
    c.call.interpolation = k.kind | RESIZE_ANTIALIAS;
    for (bool bottomUp : {false, true}) {
      c.srcBottomUp = bottomUp;
      SCOPED_TRACE(testing::Message() << k.srcWidth << "x" << k.srcHeight << " -> " << k.dstWidth
                                      << "x" << k.dstHeight << " kind " << k.kind);
      check_aa_case(c, uint32_t(k.srcWidth + k.dstWidth));
      if (HasFatalFailure()) return;
    }
  }
}

int32_t run_word(uint32_t word, double factor, std::vector<uint8_t>& dst) {
  Picture src(16, 16);
  src.fill_random(2);
  int32_t size = 0;
  const ResizeRect roi{0, 0, 16, 16};
  resize_buffer_size_dispatch(roi, roi, 4, word, &size);
  std::vector<uint8_t> buffer(size_t(size) + 16);
  dst.assign(16 * 16 * 4, 7);
  return resize_8u_c4_dispatch(src.origin(), 16, 16, 64, roi, dst.data(), 64, roi, factor,
                               factor, 0, 0, word, buffer.data());
}

TEST(AntialiasEntry, FlagRulesAndStatuses) {
  std::vector<uint8_t> dst;
  struct Case {
    uint32_t word;
    double factor;
    int32_t status;
    bool written;
  } cases[] = {
      {INTERP_LINEAR | RESIZE_ANTIALIAS, 0.5, STATUS_OK, true},
      {INTERP_CUBIC_BSPLINE | RESIZE_ANTIALIAS, 1, STATUS_OK, true},
      {INTERP_LANCZOS3 | RESIZE_ANTIALIAS, 0.75, STATUS_OK, true},
      {INTERP_NEAREST | RESIZE_ANTIALIAS, 0.5, STATUS_ANTIALIAS_IGNORED, true},
      {INTERP_SUPER | RESIZE_ANTIALIAS, 0.5, STATUS_ANTIALIAS_IGNORED, true},
      {INTERP_LINEAR | RESIZE_ANTIALIAS | RESIZE_EDGE_BLEND, 0.5, STATUS_BAD_INTERPOLATION, false},
      {INTERP_CUBIC_BC | RESIZE_ANTIALIAS | RESIZE_EDGE_COVERAGE, 0.5, STATUS_BAD_INTERPOLATION,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_word(c.word, c.factor, dst), c.status) << std::hex << c.word;
    EXPECT_EQ(dst[0] != 7, c.written) << std::hex << c.word;
  }
}

// Factors far from the regions' ratio widen the taps beyond the size the
// query reported for those regions: refused, nothing written.
TEST(AntialiasEntry, TapsBeyondTheReportedSizeAreRefused) {
  Picture src(50, 50);
  src.fill_random(4);
  Picture dst(8, 8);
  dst.fill(1, 2, 3, 4);
  const Picture before = dst;
  const ResizeRect srcRoi{0, 0, 50, 50}, dstRoi{0, 0, 8, 8};
  const uint32_t word = INTERP_LANCZOS3 | RESIZE_ANTIALIAS;
  int32_t size = 0;
  ASSERT_EQ(STATUS_OK, resize_buffer_size_dispatch(srcRoi, dstRoi, 4, word, &size));
  std::vector<uint8_t> buffer(size);
  // Shift 0.5 and factor 0.001: one destination pixel, 3000 source columns of radius.
  EXPECT_EQ(STATUS_BAD_SIZE,
            resize_8u_c4_dispatch(src.origin(), 50, 50, src.step, srcRoi, dst.origin(), dst.step,
                                  dstRoi, 0.001, 0.001, 0.5, 0.5, word, buffer.data()));
  EXPECT_TRUE(dst.same_pixels(before));
}

}  // namespace
}  // namespace kresize_test
